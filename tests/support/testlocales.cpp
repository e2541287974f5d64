#include "testlocales.h"

#include <QDir>
#include <QProcess>

QProcessEnvironment generatedLocale(const QString &folder, const QString &name)
{
    const qsizetype dot = name.indexOf(u'.');
    if (dot < 0)
        return {};
    const QString target = QDir(folder).filePath(name);
    if (!QFileInfo::exists(target)) {
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        { QStringLiteral("-i"), name.left(dot), QStringLiteral("-f"),
                          name.mid(dot + 1), target });
        // localedef says 1 for warnings alone; only the compiled locale counts.
        if (!localedef.waitForFinished(120000) || !QFileInfo::exists(target))
            return {};
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LC_MESSAGES"));
    environment.remove(QStringLiteral("LANGUAGE"));
    environment.insert(QStringLiteral("LOCPATH"), folder);
    environment.insert(QStringLiteral("LANG"), name);
    return environment;
}
