#pragma once

#include "vrxnum_global.h"

#include <QWidget>

#include <memory>

class FormNumProcessPrivate;
class NumberModel;

/**
 * @brief The form that cleans a list of lines: import, extract numbers, e-mail addresses or
 * URLs, find and replace, add or remove a prefix or suffix, delete blank lines, export, undo.
 *
 * Every task runs on a worker thread behind the progress bar, one at a time. Destroy the form
 * on the GUI thread. A host that destroys it from code that one of the form's own signals or
 * those of its children called (a button's clicked(), say) uses deleteLater().
 */
class VRXNUM_EXPORT FormNumProcess : public QWidget
{
    Q_OBJECT
    Q_DECLARE_PRIVATE_D(d, FormNumProcess)

public:
    /** Makes the form with an empty list, and the workers it runs its tasks on. */
    explicit FormNumProcess(QWidget *parent = nullptr);
    /** Closes the form's dialogs and stops a running task first; returns promptly. */
    ~FormNumProcess() override;

public Q_SLOTS:
    /**
     * Shows the model's list. The form owns a model given here from then on, and deletes it
     * once another one replaces it or the form goes. A null model is ignored.
     */
    void onDataRead(NumberModel *model);
    /** Shows the count of the list on show after a task changed it. */
    void onNumberProcessed(NumberModel *model);
    /** The number of steps the progress bar shows. */
    void onProgressMax(int value);
    /** The steps done so far, shown at most once a frame. */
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
    /** On QEvent::LanguageChange, shows the form's texts in the language now loaded. */
    void changeEvent(QEvent *event) override;

private:
    void initVariable();
    void resetProgressBar();
    bool checkModel();
    bool checkThreadFinished();
    QString getOpenFileName();
    QString getSaveFileName();

    const std::unique_ptr<FormNumProcessPrivate> d;
};
