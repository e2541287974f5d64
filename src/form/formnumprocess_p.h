#pragma once

#include "form/formnumprocess.h"
#include "form/taskgate.h"

#include <QList>
#include <QMap>
#include <QStringList>

class FormDialogs;
class ImportFile;
class ListHistory;
class QAction;
class QThread;
class NumberProcess;
class TaskResult;
class Ui_FormNumProcess;

class FormNumProcessPrivate
{
public:
    explicit FormNumProcessPrivate(FormNumProcess *q);

    // The gate's token for a task, or an empty one (and the user told why) where none may run.
    TaskGate::Token claimTask();
    TaskGate::Token claimForList();
    void startProcess(TaskGate::Token token, int processType, const QMap<QString, QString> &params);
    bool startWorker(TaskGate::Token token, QThread *worker);
    void runTextCommand(int processType, const QString &key, const QString &prompt);
    void runCountCommand(int processType, const QString &prompt);
    // The worker's last report of a task: the gate opens, and the user hears how it went.
    void taskFinished(QThread *worker, const TaskResult &result);
    QString failureText(const QThread *worker, int step, const TaskResult &result) const;
    void retireModel(NumberModel *model);
    bool taskRunning() const;
    void beginChange(int step);
    void stepHistory(bool forward);
    void updateHistoryActions();
    void showCount(const NumberModel *model);
    void showNotice(const QString &text);

    FormNumProcess *const q;
    Ui_FormNumProcess *ui = nullptr;
    NumberModel *m_model = nullptr;
    ImportFile *m_importFile = nullptr;
    NumberProcess *m_numberProcess = nullptr;
    TaskGate m_gate;
    // Held by the task under way until its worker reports its end.
    TaskGate::Token m_runningTask;
    // Said together with the success message of the task under way.
    QString m_successNote;
    // Models replaced while a task was under way; freed once it has ended.
    QList<NumberModel *> m_retiredModels;
    FormDialogs *m_dialogs = nullptr;
    // The last progress value not yet on the bar, or -1.
    int m_pendingProgress = -1;
    // The count on the label, kept for a change of language.
    int m_shownCount = 0;
    ListHistory *m_history = nullptr;
    QAction *m_undoAction = nullptr;
    QAction *m_redoAction = nullptr;
    // The change under way, for the history: its step and the list it started from.
    int m_taskStep = -1;
    QStringList m_taskBefore;
};
