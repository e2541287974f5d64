#include "common/systemmemory.h"

#include "support/testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using SystemMemory::CgroupVersion;

Q_DECLARE_METATYPE(CgroupVersion)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(std::optional<QString>)

class tst_SystemMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kibibyteField_data();
    void kibibyteField();
    void cgroupPath_data();
    void cgroupPath();
    void cgroupRoom_data();
    void cgroupRoom();
    void leastOfSources();
    void seesDataLimit();
};

void tst_SystemMemory::kibibyteField_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<std::optional<qint64>>("expected");

    const QByteArray available = "MemAvailable";
    const QByteArray meminfo = "MemTotal:       24576000 kB\nMemFree:        23000000 kB\n"
                               "MemAvailable:   23741692 kB\nBuffers:            1024 kB\n";
    QTest::newRow("meminfo") << meminfo << available << std::optional<qint64>(23741692LL * 1024);
    QTest::newRow("status, tab") << QByteArray("Name:\tx\nVmSize:\t  123456 kB\n")
                                 << QByteArray("VmSize") << std::optional<qint64>(123456LL * 1024);
    QTest::newRow("last line, no newline")
            << QByteArray("MemAvailable: 5 kB") << available << std::optional<qint64>(5 * 1024);
    QTest::newRow("longer key only")
            << QByteArray("MemAvailableX:  5 kB\n") << available << std::optional<qint64>();
    QTest::newRow("missing") << QByteArray("MemTotal: 5 kB\n") << available
                             << std::optional<qint64>();
    QTest::newRow("not a number") << QByteArray("MemAvailable: lots\n") << available
                                  << std::optional<qint64>();
}

void tst_SystemMemory::kibibyteField()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(std::optional<qint64>, expected);
    QCOMPARE(SystemMemory::kibibyteField(text, key), expected);
}

void tst_SystemMemory::cgroupPath_data()
{
    QTest::addColumn<QByteArray>("procSelfCgroup");
    QTest::addColumn<CgroupVersion>("version");
    QTest::addColumn<std::optional<QString>>("expected");

    const QByteArray hybrid = "9:name=systemd:/\n4:memory:/jobs/one\n2:cpu,cpuacct:/\n0::/\n";
    QTest::newRow("v2 alone") << QByteArray("0::/user.slice/app.scope\n") << CgroupVersion::V2
                              << std::optional<QString>(QStringLiteral("/user.slice/app.scope"));
    QTest::newRow("hybrid, v1") << hybrid << CgroupVersion::V1
                                << std::optional<QString>(QStringLiteral("/jobs/one"));
    QTest::newRow("hybrid, v2") << hybrid << CgroupVersion::V2
                                << std::optional<QString>(QStringLiteral("/"));
    QTest::newRow("v1, shared controllers")
            << QByteArray("3:cpu,memory:/a:b\n") << CgroupVersion::V1
            << std::optional<QString>(QStringLiteral("/a:b"));
    QTest::newRow("v2 only, v1 asked")
            << QByteArray("0::/x\n") << CgroupVersion::V1 << std::optional<QString>();
    QTest::newRow("none") << QByteArray() << CgroupVersion::V2 << std::optional<QString>();
}

void tst_SystemMemory::cgroupPath()
{
    QFETCH(QByteArray, procSelfCgroup);
    QFETCH(CgroupVersion, version);
    QFETCH(std::optional<QString>, expected);
    QCOMPARE(SystemMemory::cgroupPath(procSelfCgroup, version), expected);
}

void tst_SystemMemory::cgroupRoom_data()
{
    QTest::addColumn<CgroupVersion>("version");
    // Files under the mount, as "folder/file=contents" items.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<qint64>>("expected");
    QTest::addColumn<std::optional<qint64>>("limit");

    QTest::newRow("v2, limit above")
            << CgroupVersion::V2
            << QStringList { "a/memory.max=1000000", "a/memory.current=400000",
                             "a/b/memory.max=max", "a/b/memory.current=100" }
            << QStringLiteral("/a/b") << std::optional<qint64>(600000)
            << std::optional<qint64>(1000000);
    QTest::newRow("v2, tighter below")
            << CgroupVersion::V2
            << QStringList { "a/memory.max=1000000", "a/memory.current=400000",
                             "a/b/memory.max=300000", "a/b/memory.current=250000" }
            << QStringLiteral("/a/b") << std::optional<qint64>(50000)
            << std::optional<qint64>(300000);
    QTest::newRow("v2, over its limit")
            << CgroupVersion::V2 << QStringList { "a/memory.max=1000", "a/memory.current=5000" }
            << QStringLiteral("/a") << std::optional<qint64>(0) << std::optional<qint64>(1000);
    QTest::newRow("v2, no limit anywhere")
            << CgroupVersion::V2 << QStringList { "a/memory.max=max", "a/memory.current=1" }
            << QStringLiteral("/a") << std::optional<qint64>() << std::optional<qint64>();
    // A container's mount starts at its own group, whatever its path says.
    QTest::newRow("v2, mount at the group")
            << CgroupVersion::V2 << QStringList { "memory.max=2000000", "memory.current=500000" }
            << QStringLiteral("/machine/box") << std::optional<qint64>(1500000)
            << std::optional<qint64>(2000000);
    QTest::newRow("v1, limit") << CgroupVersion::V1
                               << QStringList { "jobs/memory.limit_in_bytes=8000000",
                                                "jobs/memory.usage_in_bytes=1000000" }
                               << QStringLiteral("/jobs") << std::optional<qint64>(7000000)
                               << std::optional<qint64>(8000000);
    QTest::newRow("v1, no limit") << CgroupVersion::V1
                                  << QStringList { "memory.limit_in_bytes=9223372036854771712",
                                                   "memory.usage_in_bytes=658448384" }
                                  << QStringLiteral("/jobs/one") << std::optional<qint64>()
                                  << std::optional<qint64>();
}

void tst_SystemMemory::cgroupRoom()
{
    QFETCH(CgroupVersion, version);
    QFETCH(QStringList, files);
    QFETCH(QString, path);
    QFETCH(std::optional<qint64>, expected);
    QFETCH(std::optional<qint64>, limit);

    QTemporaryDir mount;
    QVERIFY(mount.isValid());
    for (const QString &item : std::as_const(files)) {
        const QString name = mount.filePath(item.section(QLatin1Char('='), 0, 0));
        QVERIFY(QDir().mkpath(QFileInfo(name).path()));
        QVERIFY(writeFile(name, item.section(QLatin1Char('='), 1).toUtf8() + '\n'));
    }
    QCOMPARE(SystemMemory::cgroupRoom(mount.path(), path, version), expected);
    QCOMPARE(SystemMemory::cgroupLimit(mount.path(), path, version), limit);
}

void tst_SystemMemory::leastOfSources()
{
    using V = std::optional<qint64>;
    QCOMPARE(SystemMemory::least({ V(), V(5), V(3), V() }), V(3));
    QCOMPARE(SystemMemory::least({ V(), V() }), V());
    QCOMPARE(SystemMemory::roomUnder(V(), V(10)), V());
    QCOMPARE(SystemMemory::roomUnder(V(100), V(30)), V(70));
    QCOMPARE(SystemMemory::roomUnder(V(100), V(300)), V(0));
}

// The real process under a real limit, as ulimit -d sets it.
void tst_SystemMemory::seesDataLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer maps its own memory as data; a data limit would end it");
#endif
    QFile status(QStringLiteral("/proc/self/status"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const std::optional<qint64> used = SystemMemory::kibibyteField(status.readAll(), "VmData");
    QVERIFY(used);

    constexpr qint64 Room = 256 * 1024 * 1024;
    rlimit previous {};
    QCOMPARE(getrlimit(RLIMIT_DATA, &previous), 0);
    rlimit limit = previous;
    limit.rlim_cur = rlim_t(*used + Room);
    if (previous.rlim_cur != RLIM_INFINITY && previous.rlim_cur < limit.rlim_cur)
        QSKIP("The data limit is tighter already");
    QCOMPARE(setrlimit(RLIMIT_DATA, &limit), 0);
    const std::optional<qint64> available = SystemMemory::available();
    const std::optional<qint64> total = SystemMemory::total();
    setrlimit(RLIMIT_DATA, &previous);

    QVERIFY(available);
    QVERIFY2(*available <= Room, qPrintable(QString::number(*available)));
    QVERIFY(*available > Room / 2);
    // The limit itself, what is used of it or not.
    QCOMPARE(total, std::optional<qint64>(*used + Room));
}

QTEST_GUILESS_MAIN(tst_SystemMemory)
#include "tst_systemmemory.moc"
