#include "common/systemmemory.h"

#include "support/testfiles.h"
#include "support/wine.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <csignal>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#include <psapi.h>
#elif defined(Q_OS_UNIX)
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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
    void realGroupFullOfCache();
};

#ifdef Q_OS_LINUX
namespace {

// Starts the program in the group whose cgroup.procs file is given; the test process stays
// where it is.
void startInGroup(QProcess &process, const QString &procs, const QString &program,
                  const QStringList &arguments)
{
    process.start(QStringLiteral("/bin/sh"),
                  QStringList { QStringLiteral("-c"),
                                QStringLiteral("echo $$ >\"$0\" && exec \"$@\""), procs, program }
                          + arguments);
}

// Why the process did not end well, or nothing.
QString failure(QProcess &process)
{
    if (!process.waitForFinished(300000))
        return QStringLiteral("did not finish: ") + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("failed (%1): ").arg(process.exitCode())
                + QString::fromLocal8Bit(process.readAllStandardError());
    return QString();
}

} // namespace
#endif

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

    // The use counts the page cache; its inactive part is room, its active part is not.
    const QString v2Stat = QStringLiteral("a/memory.stat=anon 100000\nfile 800000\n"
                                          "active_file 300000\ninactive_file 500000\n");
    QTest::newRow("v2, inactive cache is room")
            << CgroupVersion::V2
            << QStringList { "a/memory.max=1000000", "a/memory.current=900000", v2Stat }
            << QStringLiteral("/a") << std::optional<qint64>(600000)
            << std::optional<qint64>(1000000);
    QTest::newRow("v2, stat without the field")
            << CgroupVersion::V2
            << QStringList { "a/memory.max=1000000", "a/memory.current=900000",
                             "a/memory.stat=anon 100000\nactive_file 800000\n" }
            << QStringLiteral("/a") << std::optional<qint64>(100000)
            << std::optional<qint64>(1000000);
    QTest::newRow("v2, stat not a number")
            << CgroupVersion::V2
            << QStringList { "a/memory.max=1000000", "a/memory.current=900000",
                             "a/memory.stat=inactive_file lots\n" }
            << QStringLiteral("/a") << std::optional<qint64>(100000)
            << std::optional<qint64>(1000000);
    // The statistics lag behind the use; the room never passes the limit.
    QTest::newRow("v2, cache above the use")
            << CgroupVersion::V2
            << QStringList { "a/memory.max=1000000", "a/memory.current=200000",
                             "a/memory.stat=inactive_file 300000\n" }
            << QStringLiteral("/a") << std::optional<qint64>(1000000)
            << std::optional<qint64>(1000000);
    QTest::newRow("v2, cache without a limit")
            << CgroupVersion::V2
            << QStringList { "a/memory.max=max", "a/memory.current=900000",
                             "a/memory.stat=inactive_file 800000\n" }
            << QStringLiteral("/a") << std::optional<qint64>() << std::optional<qint64>();
    // Each group's statistics hold those of the groups below it, as its use does.
    QTest::newRow("v2, cache below frees the group above")
            << CgroupVersion::V2 << QStringList { "a/memory.max=1000000",
                                                  "a/memory.current=990000",
                                                  "a/memory.stat=inactive_file 700000\n",
                                                  "a/b/memory.max=max",
                                                  "a/b/memory.current=800000",
                                                  "a/b/memory.stat=inactive_file 700000\n" }
            << QStringLiteral("/a/b") << std::optional<qint64>(710000)
            << std::optional<qint64>(1000000);
    QTest::newRow("v2, cache below, tight above")
            << CgroupVersion::V2 << QStringList { "a/memory.max=1000000",
                                                  "a/memory.current=990000",
                                                  "a/memory.stat=inactive_file 40000\n",
                                                  "a/b/memory.max=800000",
                                                  "a/b/memory.current=600000",
                                                  "a/b/memory.stat=inactive_file 500000\n" }
            << QStringLiteral("/a/b") << std::optional<qint64>(50000)
            << std::optional<qint64>(800000);
    // v1 keeps the group's own figures beside those with the groups below it, whose sum its use
    // is.
    const QString v1Stat = QStringLiteral("jobs/memory.stat=cache 6000000\ninactive_file 1000000\n"
                                          "active_file 2000000\ntotal_cache 9000000\n"
                                          "total_inactive_file 5000000\n"
                                          "total_active_file 3000000\n");
    QTest::newRow("v1, inactive cache with the groups below is room")
            << CgroupVersion::V1
            << QStringList { "jobs/memory.limit_in_bytes=8000000",
                             "jobs/memory.usage_in_bytes=7500000", v1Stat }
            << QStringLiteral("/jobs") << std::optional<qint64>(5500000)
            << std::optional<qint64>(8000000);
    QTest::newRow("v1, stat of the group alone")
            << CgroupVersion::V1
            << QStringList { "jobs/memory.limit_in_bytes=8000000",
                             "jobs/memory.usage_in_bytes=7500000",
                             "jobs/memory.stat=inactive_file 5000000\n" }
            << QStringLiteral("/jobs") << std::optional<qint64>(500000)
            << std::optional<qint64>(8000000);
    QTest::newRow("v1, nested")
            << CgroupVersion::V1
            << QStringList { "memory.limit_in_bytes=9223372036854771712",
                             "memory.usage_in_bytes=20000000",
                             "memory.stat=total_inactive_file 19000000\n",
                             "jobs/memory.limit_in_bytes=8000000",
                             "jobs/memory.usage_in_bytes=7900000",
                             "jobs/memory.stat=total_inactive_file 7000000\n",
                             "jobs/one/memory.limit_in_bytes=4000000",
                             "jobs/one/memory.usage_in_bytes=3900000",
                             "jobs/one/memory.stat=total_inactive_file 3000000\n" }
            << QStringLiteral("/jobs/one") << std::optional<qint64>(3100000)
            << std::optional<qint64>(4000000);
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

// The real process under a real limit, as ulimit -d sets it; on Windows, as the memory limit of
// a job object sets it.
void tst_SystemMemory::seesDataLimit()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer maps its own memory as data; a data limit would end it");
#elif defined(Q_OS_WIN)
    constexpr qint64 Room = 256 * 1024 * 1024;
    PROCESS_MEMORY_COUNTERS_EX counters {};
    counters.cb = sizeof counters;
    QVERIFY(GetProcessMemoryInfo(GetCurrentProcess(),
                                 reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                                 sizeof counters));
    const qint64 limitBytes = qint64(counters.PrivateUsage) + Room;
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    QVERIFY(job);
    const auto closeJob = qScopeGuard([job] { CloseHandle(job); });
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info {};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    info.ProcessMemoryLimit = SIZE_T(limitBytes);
    QVERIFY(SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info));
    if (!AssignProcessToJobObject(job, GetCurrentProcess()))
        QSKIP(qPrintable(QStringLiteral("This process cannot join a job: ")
                         + qt_error_string(int(GetLastError()))));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION seen {};
    const bool reported = QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation,
                                                    &seen, sizeof seen, nullptr)
            && (seen.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY);
    const std::optional<qint64> available = SystemMemory::available();
    const std::optional<qint64> total = SystemMemory::total();
    // The process stays in the job; the limit goes.
    info.BasicLimitInformation.LimitFlags = 0;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
    if (!reported && runningUnderWine())
        QSKIP("Wine does not report the memory limit of a job object");
    QVERIFY(reported);

    QVERIFY(available);
    QVERIFY2(*available <= Room, qPrintable(QString::number(*available)));
    QVERIFY(*available > Room / 2);
    QCOMPARE(total, std::optional<qint64>(limitBytes));
#elif !defined(Q_OS_LINUX)
    QSKIP("Reads /proc/self/status");
#else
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
#endif
}

// A real group whose limit page cache has taken up, as after a copy in a long-running
// container: the room is still there, and the tool still takes a line that needs most of it.
void tst_SystemMemory::realGroupFullOfCache()
{
#ifndef Q_OS_LINUX
    QSKIP("Control groups are Linux's");
#else
    if (geteuid() != 0)
        QSKIP("Making a control group needs root");
    if (QStorageInfo(QDir::tempPath()).fileSystemType() == "tmpfs")
        QSKIP("The temporary folder is in memory: its files are no page cache");

    const QByteArray procSelfCgroup = readFile(QStringLiteral("/proc/self/cgroup"));
    CgroupVersion version = CgroupVersion::V1;
    QString mount = QStringLiteral("/sys/fs/cgroup/memory");
    if (!QFileInfo::exists(mount + QLatin1String("/memory.limit_in_bytes"))) {
        version = CgroupVersion::V2;
        mount = QStringLiteral("/sys/fs/cgroup");
        if (!QFileInfo::exists(mount + QLatin1String("/cgroup.controllers")))
            mount += QLatin1String("/unified");
    }
    const std::optional<QString> path = SystemMemory::cgroupPath(procSelfCgroup, version);
    const QString parent = path ? QDir::cleanPath(mount + *path) : QString();
    if (parent.isEmpty() || !QFileInfo(parent).isDir())
        QSKIP("No memory controller, or this process's group is not mounted here");
    if (version == CgroupVersion::V2
        && !readFile(parent + QLatin1String("/cgroup.subtree_control"))
                    .simplified()
                    .split(' ')
                    .contains("memory"))
        QSKIP("The memory controller is not enabled below this process's group");

    const QString group = parent + QLatin1String("/tst_systemmemory-") + QString::number(getpid());
    if (::mkdir(QFile::encodeName(group).constData(), 0755) != 0)
        QSKIP(qPrintable(QStringLiteral("Cannot make a control group: ") + qt_error_string(errno)));
    const QString procs = group + QLatin1String("/cgroup.procs");
    // Declared before the processes, so that it runs after they are ended.
    const auto removeGroup = qScopeGuard([&] {
        for (int attempt = 0; attempt < 100; ++attempt) {
            for (const QByteArray &pid : readFile(procs).split('\n')) {
                if (!pid.isEmpty())
                    ::kill(pid.toInt(), SIGKILL);
            }
            if (::rmdir(QFile::encodeName(group).constData()) == 0 || errno != EBUSY)
                return;
            QThread::msleep(10);
        }
        qWarning("Could not remove %s", qPrintable(group));
    });

#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow and quarantine nearly double what the tool takes for the line.
    constexpr qint64 Limit = 1280LL << 20;
#else
    constexpr qint64 Limit = 640LL << 20;
#endif
    const bool v2 = version == CgroupVersion::V2;
    QVERIFY(writeFile(group + QLatin1String(v2 ? "/memory.max" : "/memory.limit_in_bytes"),
                      QByteArray::number(Limit)));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Held whole, the line takes about four times its size: most of the limit.
    const QString lineFile = dir.filePath(QStringLiteral("line.txt"));
    QVERIFY(writeFile(lineFile, QByteArray(100 << 20, 'a') + '\n'));

    // More than the limit, so that the group's use stays at it.
    QProcess fill;
    startInGroup(fill, procs, QStringLiteral("dd"),
                 { QStringLiteral("if=/dev/zero"),
                   QStringLiteral("of=") + dir.filePath(QStringLiteral("cache")),
                   QStringLiteral("bs=1M"), QStringLiteral("count=%1").arg((Limit >> 20) + 64),
                   QStringLiteral("conv=fsync"), QStringLiteral("status=none") });
    const QString filled = failure(fill);
    QVERIFY2(filled.isEmpty(), qPrintable(filled));

    const qint64 used
            = readFile(group + QLatin1String(v2 ? "/memory.current" : "/memory.usage_in_bytes"))
                      .trimmed()
                      .toLongLong();
    QVERIFY2(Limit - used < Limit / 4,
             qPrintable(QStringLiteral("%1 of %2 used after the fill").arg(used).arg(Limit)));
    // The group's own folder as the mount: its room alone, whatever the groups above have.
    const std::optional<qint64> room
            = SystemMemory::cgroupRoom(group, QStringLiteral("/"), version);
    QVERIFY(room);
    QVERIFY2(*room > Limit / 2 && *room <= Limit,
             qPrintable(QStringLiteral("%1 of %2 used, room %3").arg(used).arg(Limit).arg(*room)));

    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    startInGroup(tool, procs, QStringLiteral(VRXNUM_EXECUTABLE),
                 { QStringLiteral("-q"), lineFile });
    const QString ran = failure(tool);
    QVERIFY2(ran.isEmpty(), qPrintable(ran));
#endif
}

QTEST_GUILESS_MAIN(tst_SystemMemory)
#include "tst_systemmemory.moc"
