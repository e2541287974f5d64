#pragma once

#include "vrxnum_global.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

class FormDialogs;
class ImportFile;
class ListHistory;
class QAction;
class QThread;
class NumberModel;
class NumberProcess;
class Ui_FormNumProcess;

// Destroy the form on the GUI thread. A host that destroys it from code that one of the form's
// own signals or those of its children called (a button's clicked(), say) uses deleteLater().
class VRXNUM_EXPORT FormNumProcess : public QWidget
{
    Q_OBJECT

public:
    explicit FormNumProcess(QWidget *parent = nullptr);
    ~FormNumProcess() override;

public Q_SLOTS:
    // Shows the model's list. The form owns a model given here from then on, and deletes it
    // once another one replaces it or the form goes. A null model is ignored.
    void onDataRead(NumberModel *model);
    void onNumberProcessed(NumberModel *model);
    void onProgressMax(int value);
    void onProgressCur(int value);

private Q_SLOTS:
    void on_pushButtonImportFile_clicked();
    void on_pushButtonExtactNum_clicked();
    void on_pushButtonEmail_clicked();
    void on_pushButtonUrl_clicked();
    void on_pushButtonAddPrefix_clicked();
    void on_pushButtonAddSuffix_clicked();
    void on_pushButtonRemovePrefix_clicked();
    void on_pushButtonRemoveSuffix_clicked();
    void on_pushButtonRemoveBlankRow_clicked();
    void on_pushButtonFindReplace_clicked();
    void on_pushButtonExport_clicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    void initVariable();
    void resetProgressBar();
    bool checkModel();
    bool checkThreadFinished();
    QString getOpenFileName();
    QString getSaveFileName();

    void taskEnded();
    void retireModel(NumberModel *model);

    bool claimForList();
    void startProcess(int processType, const QMap<QString, QString> &params);
    bool startWorker(QThread *worker);
    void runTextCommand(int processType, const QString &key, const QString &prompt);
    void runCountCommand(int processType, const QString &prompt);
    void failTask(const QString &message);
    void beginChange(int step);
    void stepHistory(bool forward);
    void updateHistoryActions();
    void showCount(const NumberModel *model);
    void showNotice(const QString &text);

    Ui_FormNumProcess *ui;
    NumberModel *m_model;
    ImportFile *m_importFile;
    NumberProcess *m_numberProcess;
    bool m_threadFinished;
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
