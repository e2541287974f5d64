#pragma once

#include "vrxnum_global.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

class NumberModel;
class LineProgress;

// The parameters of a task, keyed "prefix", "suffix", "len", "before", "after" or "filename".
using ParamMap = QMap<QString, QString>;

// The codes that setTask() takes.
enum ProcessType {
    ExtractNum = 0,
    ExtractEmail = 1,
    ExtractUrl = 2,
    AddPrefix = 3,
    RemovePrefix = 4,
    AddSuffix = 5,
    RemoveSuffix = 6,
    RemoveBlankRow = 7,
    FindReplace = 8,
    ExportFile = 9
};

// Runs one operation over the whole list of a model on its own thread and stores the result
// back into that model.
class VRXNUM_EXPORT NumberProcess : public QThread
{
    Q_OBJECT

public:
    explicit NumberProcess(QObject *parent = nullptr);
    ~NumberProcess() override;

    // Called on the worker's thread with the list before each change of it (not before an
    // export): where memory held elsewhere must go before the new list is made, it goes there,
    // and not on the thread that started the task.
    using RoomMaker = std::function<void(const QStringList &lines)>;

    void setModel(NumberModel *model);
    void setTask(int processType, ParamMap params);
    void setRoomMaker(RoomMaker maker);
    // Makes a running operation give up without storing or reporting anything.
    void stop();

Q_SIGNALS:
    void numberProcessed(NumberModel *model);
    void progressMax(int value);
    void progressCur(int value);
    // The export could not be written; the list is unchanged.
    void exportFailed(const QString &reason);
    // The export was written, but not in the local code page.
    void exportWrittenAsUtf8();
    // An allocation failed; the list is unchanged.
    void outOfMemory();

protected:
    void run() override;

private:
    void runTask();
    void extractNum();
    void extractEmail();
    void extractUrl();
    void addPrefix();
    void removePrefix();
    void addSuffix();
    void removeSuffix();
    void removeBlankRow();
    void findReplace();
    void exportFile();

    LineProgress progress();
    void process(int processType);

    NumberModel *m_model = nullptr;
    int m_processType = -1;
    ParamMap m_params;
    RoomMaker m_roomMaker;
    std::atomic_bool m_stop { false };
};
