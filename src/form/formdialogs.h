#pragma once

#include "form/regionstats.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <optional>

class QDialog;
class QFileDialog;
class QWidget;

// The form's modal dialogs, and the file dialogs it keeps from one use to the next. A host may
// destroy the form, and with it this object, while one of them runs: each call that runs a
// dialog may return with both gone, and its caller then touches nothing of the form.
class FormDialogs : public QObject
{
    Q_OBJECT

public:
    // The lists to exclude are chosen in a dialog of their own, in a folder of their own.
    enum FileDialogKind { OpenDialog, SaveDialog, ListDialog };

    // The form is the parent of this object and of the dialogs that have one.
    explicit FormDialogs(QWidget *form);

    // Runs the box and deletes it.
    void showBox(QDialog *box);
    // What the user entered, or nothing when the dialog was cancelled or the form destroyed.
    std::optional<QString> askText(const QString &prompt);
    std::optional<int> askCount(const QString &prompt);

    // The kept dialog of that kind, captioned and filtered for this use.
    QFileDialog *fileDialog(FileDialogKind kind, const QString &caption, const QString &filter);
    // The file chosen in it, or an empty path when it was cancelled or the form destroyed.
    QString chosenFile(QFileDialog *dialog);

    // Closes the dialogs now running, before the form goes.
    void closeDialogs();

    // A count by region that has come from the worker, shown once its task has ended.
    void setPendingStats(RegionStats stats);
    std::optional<RegionStats> takePendingStats();
    // Runs the dialog of the counts and deletes it.
    void showRegionStats(const RegionStats &stats);

private:
    int execDialog(QDialog *dialog);
    QWidget *form() const;

    // The dialogs now running modally, innermost last.
    QList<QPointer<QDialog>> m_openDialogs;
    QPointer<QFileDialog> m_openDialog;
    QPointer<QFileDialog> m_saveDialog;
    QPointer<QFileDialog> m_listDialog;
    std::optional<RegionStats> m_pendingStats;
};

// The file of lines to exclude from the list, chosen in the kept list dialog in the folder used
// last for one; empty when cancelled or the form destroyed.
QString chooseExclusionList(FormDialogs *dialogs);
