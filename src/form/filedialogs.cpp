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
    const QString remembered = VRXDataBase::getImportDir();
    QString folder = remembered;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

    QFileDialog *dialog = fileDialog(m_openDialog, tr("导入文件"), tr("Text Files (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(folder);
    const QString fileName = chosenFile(dialog);
    // Each write of the remembered folder is synced to disk; most choices are made where the last
    // was.
    if (!fileName.isEmpty() && QFileInfo(fileName).absolutePath() != remembered)
        VRXDataBase::updateImportDir(QFileInfo(fileName).absolutePath());
    return fileName;
}

QString FormNumProcess::getSaveFileName()
{
    const QString remembered = VRXDataBase::getExportDir();
    QString folder = remembered;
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
    QFileDialog *dialog = fileDialog(m_saveDialog, tr("导出"), tr("Txt Files (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    const QString fileName = chosenFile(dialog);
    if (!fileName.isEmpty() && QFileInfo(fileName).absolutePath() != remembered)
        VRXDataBase::updateExportDir(QFileInfo(fileName).absolutePath());
    return fileName;
}

// A file dialog of our own rather than the static functions: a host may destroy the form, and with
// it a dialog on the stack, while the dialog runs. Each is made once and kept: a file dialog writes
// its settings file, synced to disk, whenever one is destroyed, and under load that held the
// window for a tenth of a second after every choice.
QFileDialog *FormNumProcess::fileDialog(QPointer<QFileDialog> &kept, const QString &caption,
                                        const QString &filter)
{
    if (!kept)
        kept = new QFileDialog(this);
    kept->setWindowTitle(caption);
    kept->setNameFilter(filter);
    return kept;
}

// The file chosen in one of the form's file dialogs, or an empty path when it was cancelled or the
// form destroyed meanwhile; deletes the dialog only when the form has gone and left it to us.
QString FormNumProcess::chosenFile(QFileDialog *dialog)
{
    QPointer<FormNumProcess> self(this);
    QPointer<QFileDialog> guard(dialog);
    const bool accepted = execDialog(dialog) == QDialog::Accepted && guard;
    const QString fileName = accepted ? guard->selectedFiles().value(0) : QString();
    if (!self)
        delete guard;
    return fileName;
}
