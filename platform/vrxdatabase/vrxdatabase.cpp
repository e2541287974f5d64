#include "vrxdatabase.h"

#include <QSettings>

namespace {

QString value(const QString &key)
{
    const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VRX"),
                             QStringLiteral("VRXDataBase"));
    return settings.value(key).toString();
}

void setValue(const QString &key, const QString &dir)
{
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VRX"),
                       QStringLiteral("VRXDataBase"));
    settings.setValue(key, dir);
}

} // namespace

QString VRXDataBase::getImportDir()
{
    return value(QStringLiteral("importDir"));
}

QString VRXDataBase::getExportDir()
{
    return value(QStringLiteral("exportDir"));
}

void VRXDataBase::updateImportDir(const QString &dir)
{
    setValue(QStringLiteral("importDir"), dir);
}

void VRXDataBase::updateExportDir(const QString &dir)
{
    setValue(QStringLiteral("exportDir"), dir);
}
