#include "formnumprocess.h"

#include "model/numbermodel.h"

#include <vrxdatabase.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

QString FormNumProcess::getOpenFileName()
{
    QString folder = VRXDataBase::getImportDir();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

    // A dialog of our own rather than the static function: a host may destroy the form, and with it
    // a dialog on the stack, while the dialog runs.
    QPointer<QFileDialog> dialog
            = new QFileDialog(this, tr("导入文件"), folder, tr("Text Files (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    const QString fileName = chosenFile(dialog);
    if (!fileName.isEmpty())
        VRXDataBase::updateImportDir(QFileInfo(fileName).absolutePath());
    return fileName;
}

QString FormNumProcess::getSaveFileName()
{
    QString folder = VRXDataBase::getExportDir();
    if (folder.isEmpty()) {
        const QString homeDrive = qEnvironmentVariable("HOMEDRIVE");
        const QString homePath = qEnvironmentVariable("HOMEPATH");
        if (homeDrive.isEmpty() && homePath.isEmpty())
            folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        else
            folder = homeDrive + homePath + QDir::separator() + QStringLiteral("DESKTOP");
    }

    const QString name = tr("号码处理_%1.txt").arg(m_model->getNumberCount());
    // Asks before an existing file is replaced, as a save dialog does by default.
    QPointer<QFileDialog> dialog = new QFileDialog(
            this, tr("导出"), folder + QDir::separator() + name, tr("Txt Files (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QString fileName = chosenFile(dialog);
    if (!fileName.isEmpty())
        VRXDataBase::updateExportDir(QFileInfo(fileName).absolutePath());
    return fileName;
}

// The file chosen in one of the form's file dialogs, or an empty path when it was cancelled or the
// form destroyed meanwhile; deletes the dialog.
QString FormNumProcess::chosenFile(QFileDialog *dialog)
{
    QPointer<QFileDialog> guard(dialog);
    const bool accepted = execDialog(dialog) == QDialog::Accepted && guard;
    const QString fileName = accepted ? guard->selectedFiles().value(0) : QString();
    delete guard;
    return fileName;
}
