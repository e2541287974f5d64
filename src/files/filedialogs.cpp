#include "form/formnumprocess.h"

#include "model/numbermodel.h"

#include <vrxdatabase.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

QString FormNumProcess::getOpenFileName()
{
    QString folder = VRXDataBase::getImportDir();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

    const QString fileName = QFileDialog::getOpenFileName(this, QStringLiteral("导入文件"), folder,
                                                          tr("Text Files (*.txt)"));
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

    const QString name = QStringLiteral("号码处理_%1.txt").arg(m_model->getNumberCount());
    const QString fileName = QFileDialog::getSaveFileName(this, QStringLiteral("导出"),
                                                          folder + QDir::separator() + name,
                                                          tr("Txt Files (*.txt)"));
    if (!fileName.isEmpty())
        VRXDataBase::updateExportDir(QFileInfo(fileName).absolutePath());
    return fileName;
}
