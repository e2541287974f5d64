#pragma once

#include "vrxnum_global.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>

class NumberModel;
class LineProgress;
class LineSet;
class QIODevice;

// The parameters of a task, keyed "prefix", "suffix", "len", "before", "after", "filename" or
// "names" ("en" for the English names of carriers and regions, else Chinese).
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
    ExportFile = 9,
    // Keeps the first of equal lines, in order.
    RemoveDuplicates = 10,
    // Drops every line equal to a line of the file named by "filename", read in any encoding.
    ExcludeList = 11,
    // Keeps the numbers of calls and SMS that the numbering plan can have assigned.
    CheckNumbers = 12,
    // Counts the numbers by carrier and by province, named in the language of "names"; the list
    // stays as it is.
    CountRegions = 13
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
    // and not on the thread that started the task. Where the new list would not fit even so,
    // it throws std::bad_alloc: the task then ends as one whose allocation failed.
    using RoomMaker = std::function<void(const QStringList &lines)>;
    // Fills the set of lines that ExcludeList drops from the file of that name, on the worker's
    // thread: an empty text when it has, or was asked to stop, or else why it could not.
    using ListLoader = std::function<QString(const QString &fileName, LineSet &lines,
                                             LineProgress &progress)>;
    // Gives the device an export writes to, not yet open, in place of the file it names.
    using DeviceFactory = std::function<std::unique_ptr<QIODevice>(const QString &fileName)>;

    void setModel(NumberModel *model);
    void setTask(int processType, ParamMap params);
    // The code of the task set last.
    int task() const;
    // About how many bytes the task set last takes beyond the lines it is given, at its peak.
    qint64 estimatedBytes(const QStringList &lines) const;
    void setRoomMaker(RoomMaker maker);
    void setListLoader(ListLoader loader);
    // What workers made from now on export to; for tests that cannot reach a form's worker.
    static void setDefaultExportDevice(DeviceFactory factory);
    // Makes a running operation give up without storing or reporting anything; the next start()
    // runs as usual.
    void stop();

Q_SIGNALS:
    void numberProcessed(NumberModel *model);
    void progressMax(int value);
    void progressCur(int value);
    // The export could not be written; the list is unchanged.
    void exportFailed(const QString &reason);
    // The file of lines to exclude could not be read; the list is unchanged.
    void listFileFailed(const QString &fileName, const QString &reason);
    // Before numberProcessed() of a check of the numbers: the numbers kept, and the lines
    // dropped by why.
    void numbersChecked(qint64 kept, qint64 notNumbers, qint64 unassigned, qint64 dataOnly,
                        qint64 satellite);
    // Before numberProcessed() of a count by region: the carriers and the provinces with their
    // numbers, most first (an empty name for the numbers of no known province), and the lines
    // that are no number that can be assigned.
    void regionsCounted(const QStringList &carriers, const QVariantList &carrierCounts,
                        const QStringList &provinces, const QVariantList &provinceCounts,
                        qint64 otherLines);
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
    void excludeList();
    void checkNumbers();
    void countRegions();
    void exportFile();

    LineProgress progress();
    void process(int processType);

    NumberModel *m_model = nullptr;
    int m_processType = -1;
    ParamMap m_params;
    RoomMaker m_roomMaker;
    ListLoader m_listLoader;
    DeviceFactory m_exportDevice;
    std::atomic_bool m_stop { false };
};
