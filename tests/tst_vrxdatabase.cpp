#include "support/settingssandbox.h"
#include "support/testfiles.h"
#include "vrxdatabase.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

QSettings *newSettings()
{
    return new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("VRX"),
                         QStringLiteral("VRXDataBase"));
}

} // namespace

class tst_VRXDataBase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void emptyWhenNothingStored();
    void keepsFolders_data();
    void keepsFolders();
    void keepsFoldersOnDisk();

private:
    QTemporaryDir m_home;
    SettingsSandbox m_sandbox;
};

void tst_VRXDataBase::initTestCase()
{
    // The user's real configuration stays out of reach, and so do runs of this test in parallel.
    QVERIFY(m_home.isValid());
    qputenv("HOME", QFile::encodeName(m_home.path()));
    QStandardPaths::setTestModeEnabled(true);

    const std::unique_ptr<QSettings> settings(newSettings());
#ifdef Q_OS_WIN
    // The registry, as for the user, in a key of this run's own.
    QVERIFY2(m_sandbox.errorString().isEmpty(), qPrintable(m_sandbox.errorString()));
    QCOMPARE(settings->fileName(),
             QStringLiteral("\\HKEY_CURRENT_USER\\Software\\VRX\\VRXDataBase"));
#else
    const QString configDir
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QVERIFY2(configDir.startsWith(m_home.path() + u'/'), qPrintable(configDir));
    QVERIFY2(settings->fileName().startsWith(configDir + u'/'), qPrintable(settings->fileName()));
#endif
}

void tst_VRXDataBase::init()
{
    const std::unique_ptr<QSettings> settings(newSettings());
    settings->clear();
}

void tst_VRXDataBase::emptyWhenNothingStored()
{
    QCOMPARE(VRXDataBase::getImportDir(), QString());
    QCOMPARE(VRXDataBase::getExportDir(), QString());
}

void tst_VRXDataBase::keepsFolders_data()
{
    QTest::addColumn<QString>("dir");

    QTest::newRow("drive path") << QStringLiteral("C:/lists");
    QTest::newRow("Unix path") << QStringLiteral("/home/user/lists");
    QTest::newRow("Chinese") << QStringLiteral(u"D:/号码/导出");
    // Unquoted, an INI value with a comma would read back as a list.
    QTest::newRow("comma") << QStringLiteral("D:/a, b");
    QTest::newRow("INI syntax") << QStringLiteral(R"(D:/x = y; #z [w] "q" \t)");
    QTest::newRow("empty") << QString();
}

void tst_VRXDataBase::keepsFolders()
{
    QFETCH(QString, dir);

    VRXDataBase::updateImportDir(dir);
    QCOMPARE(VRXDataBase::getImportDir(), dir);
    QCOMPARE(VRXDataBase::getExportDir(), QString());

    const QString other = QStringLiteral("E:/other");
    VRXDataBase::updateExportDir(other);
    QCOMPARE(VRXDataBase::getExportDir(), other);
    QCOMPARE(VRXDataBase::getImportDir(), dir);

    VRXDataBase::updateExportDir(dir);
    VRXDataBase::updateImportDir(other);
    QCOMPARE(VRXDataBase::getExportDir(), dir);
    QCOMPARE(VRXDataBase::getImportDir(), other);
}

void tst_VRXDataBase::keepsFoldersOnDisk()
{
    VRXDataBase::updateImportDir(QStringLiteral(u"C:/号码"));
    VRXDataBase::updateExportDir(QStringLiteral("D:/out"));

    // Settings objects in one process share a cache; the file shows what a restart would see.
    const std::unique_ptr<QSettings> settings(newSettings());
#ifdef Q_OS_WIN
    for (const auto &[name, expected] :
         { std::pair(L"exportDir", QStringLiteral("D:/out")),
           std::pair(L"importDir", QStringLiteral(u"C:/号码")) }) {
        wchar_t value[64] = {};
        DWORD size = sizeof value;
        QCOMPARE(RegGetValueW(HKEY_CURRENT_USER, L"Software\\VRX\\VRXDataBase", name,
                              RRF_RT_REG_SZ, nullptr, value, &size),
                 LSTATUS(ERROR_SUCCESS));
        QCOMPARE(QString::fromWCharArray(value), expected);
    }
#else
    const QByteArray content = readFile(settings->fileName());
    QVERIFY2(content.contains("exportDir=D:/out"), content.constData());
    QVERIFY2(content.contains("importDir="), content.constData());
#endif
    QCOMPARE(settings->value(QStringLiteral("importDir")).toString(), QStringLiteral(u"C:/号码"));
}

QTEST_GUILESS_MAIN(tst_VRXDataBase)
#include "tst_vrxdatabase.moc"
