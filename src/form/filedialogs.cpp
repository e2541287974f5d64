#include "formnumprocess.h"

#include "form/formdialogs.h"
#include "form/formnumprocess_p.h"
#include "model/numbermodel.h"

#include <vrxdatabase.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>

QString FormNumProcess::getOpenFileName()
{
    const QString remembered = VRXDataBase::getImportDir();
    QString folder = remembered;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

    QFileDialog *dialog = d->m_dialogs->fileDialog(FormDialogs::OpenDialog, tr("导入文件"),
                                                   tr("Text Files (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(folder);
    // The name box keeps what was typed or picked at the last use, and Open would take that name
    // in whatever folder the dialog now shows.
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->clear();
    const QString fileName = d->m_dialogs->chosenFile(dialog);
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

    const QString name = tr("号码处理_%1.txt").arg(d->m_model->getNumberCount());
    // Asks before an existing file is replaced, as a save dialog does by default.
    QFileDialog *dialog = d->m_dialogs->fileDialog(FormDialogs::SaveDialog, tr("导出"),
                                                   tr("Txt Files (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(folder);
    dialog->selectFile(name);
    const QString fileName = d->m_dialogs->chosenFile(dialog);
    if (!fileName.isEmpty() && QFileInfo(fileName).absolutePath() != remembered)
        VRXDataBase::updateExportDir(QFileInfo(fileName).absolutePath());
    return fileName;
}

QString chooseExclusionList(FormDialogs *dialogs)
{
    // Beside the folders the platform keeps for the import and the export.
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VRX"),
                       QStringLiteral("VRXDataBase"));
    const QString key = QStringLiteral("excludeListDir");
    const QString remembered = settings.value(key).toString();
    QString folder = remembered;
    if (folder.isEmpty())
        folder = VRXDataBase::getImportDir();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

    QFileDialog *dialog
            = dialogs->fileDialog(FormDialogs::ListDialog, FormNumProcess::tr("排除名单"),
                                  FormNumProcess::tr("Text Files (*.txt)"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(folder);
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->clear();
    const QString fileName = dialogs->chosenFile(dialog);
    if (!fileName.isEmpty() && QFileInfo(fileName).absolutePath() != remembered)
        settings.setValue(key, QFileInfo(fileName).absolutePath());
    return fileName;
}
