#include "systemmemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <qt_windows.h>
#include <psapi.h>
#elif defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

namespace SystemMemory {

namespace {

    // cgroup v1 writes a page-rounded 2^63 for "no limit".
    constexpr qint64 NoLimitFrom = qint64(1) << 60;

    QByteArray readAll(const QString &fileName)
    {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::optional<qint64> number(QByteArrayView text)
    {
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        if (!ok || value < 0 || value >= NoLimitFrom)
            return std::nullopt;
        return value;
    }

    // A limit file, or nothing for "max" and for a group without one.
    std::optional<qint64> groupLimit(const QString &folder, CgroupVersion version)
    {
        const bool v2 = version == CgroupVersion::V2;
        return number(
                readAll(folder + QLatin1String(v2 ? "/memory.max" : "/memory.limit_in_bytes")));
    }

    // What follows "key" and the separator on the first line that starts so, as in memory.stat
    // ("key 1234") and /proc/meminfo ("Key:   1234 kB").
    std::optional<QByteArrayView> fieldValue(QByteArrayView text, QByteArrayView key,
                                             char separator)
    {
        for (qsizetype at = 0; at < text.size();) {
            qsizetype end = text.indexOf('\n', at);
            if (end < 0)
                end = text.size();
            const QByteArrayView line = text.sliced(at, end - at);
            at = end + 1;
            if (line.size() > key.size() && line.startsWith(key)
                && line.at(key.size()) == separator)
                return line.sliced(key.size() + 1);
        }
        return std::nullopt;
    }

    std::optional<qint64> statField(QByteArrayView text, QByteArrayView key)
    {
        const std::optional<QByteArrayView> value = fieldValue(text, key, ' ');
        return value ? number(*value) : std::nullopt;
    }

    std::optional<qint64> groupRoom(const QString &folder, CgroupVersion version)
    {
        const std::optional<qint64> limit = groupLimit(folder, version);
        if (!limit)
            return std::nullopt;
        const bool v2 = version == CgroupVersion::V2;
        const QLatin1String usage(v2 ? "/memory.current" : "/memory.usage_in_bytes");
        const qint64 used = number(readAll(folder + usage)).value_or(0);
        // The use counts the group's page cache, which the kernel takes back before it refuses
        // the group memory. Only the inactive part: the kernel takes that first, and active
        // pages are the files the group is working on.
        const QByteArrayView inactive(v2 ? "inactive_file" : "total_inactive_file");
        const qint64 cache
                = statField(readAll(folder + QLatin1String("/memory.stat")), inactive).value_or(0);
        return roomUnder(limit, std::max<qint64>(0, used - cache));
    }

    // The least that measure gives for the group at path and the groups above it.
    template <typename Measure>
    std::optional<qint64> leastOverGroups(const QString &mount, const QString &path,
                                          Measure measure)
    {
        std::optional<qint64> result;
        QString group = QDir::cleanPath(QLatin1Char('/') + path);
        for (;;) {
            const bool root = group == QLatin1String("/");
            const QString folder = root ? mount : mount + group;
            if (QFileInfo(folder).isDir())
                result = least({ result, measure(folder) });
            if (root)
                return result;
            group = QFileInfo(group).path();
        }
    }

#if defined(Q_OS_WIN)
    std::optional<MEMORYSTATUSEX> memoryStatus()
    {
        MEMORYSTATUSEX status;
        status.dwLength = sizeof status;
        if (!GlobalMemoryStatusEx(&status))
            return std::nullopt;
        return status;
    }

    // The memory this process has committed, which a job's limits count.
    std::optional<qint64> committed()
    {
        PROCESS_MEMORY_COUNTERS_EX counters {};
        counters.cb = sizeof counters;
        if (!GetProcessMemoryInfo(GetCurrentProcess(),
                                  reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&counters),
                                  sizeof counters))
            return std::nullopt;
        return qint64(counters.PrivateUsage);
    }

    // The least of the memory limits of the job object this process is in, for each of its
    // processes and for all of them, or nothing outside a job or without one. The job's other
    // processes are not counted in what the limit for all of them leaves: this process cannot
    // see what they committed.
    std::optional<qint64> jobLimit()
    {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info {};
        if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &info,
                                       sizeof info, nullptr))
            return std::nullopt;
        const DWORD flags = info.BasicLimitInformation.LimitFlags;
        return least({
                flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY
                        ? std::optional<qint64>(qint64(info.ProcessMemoryLimit))
                        : std::nullopt,
                flags & JOB_OBJECT_LIMIT_JOB_MEMORY
                        ? std::optional<qint64>(qint64(info.JobMemoryLimit))
                        : std::nullopt,
        });
    }
#endif

#if defined(Q_OS_UNIX)
    std::optional<qint64> softLimit(int resource)
    {
        rlimit limit {};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
            || limit.rlim_cur >= rlim_t(NoLimitFrom))
            return std::nullopt;
        return qint64(limit.rlim_cur);
    }
#endif

    QString cgroupMount(CgroupVersion version)
    {
        if (version == CgroupVersion::V1)
            return QStringLiteral("/sys/fs/cgroup/memory");
        // The unified hierarchy is the whole mount, or sits beside the v1 ones.
        const QString mount = QStringLiteral("/sys/fs/cgroup");
        if (QFileInfo::exists(mount + QLatin1String("/cgroup.controllers")))
            return mount;
        return mount + QLatin1String("/unified");
    }

    std::optional<qint64> cgroupRoomOf(QByteArrayView procSelfCgroup, CgroupVersion version)
    {
        const std::optional<QString> path = cgroupPath(procSelfCgroup, version);
        return path ? cgroupRoom(cgroupMount(version), *path, version) : std::nullopt;
    }

    std::optional<qint64> cgroupLimitOf(QByteArrayView procSelfCgroup, CgroupVersion version)
    {
        const std::optional<QString> path = cgroupPath(procSelfCgroup, version);
        return path ? cgroupLimit(cgroupMount(version), *path, version) : std::nullopt;
    }

} // namespace

std::optional<qint64> kibibyteField(QByteArrayView text, QByteArrayView key)
{
    const std::optional<QByteArrayView> field = fieldValue(text, key, ':');
    if (!field)
        return std::nullopt;
    QByteArrayView value = field->trimmed();
    if (value.endsWith("kB"))
        value.chop(2);
    const std::optional<qint64> kib = number(value);
    return kib ? std::optional<qint64>(*kib * 1024) : std::nullopt;
}

std::optional<qint64> roomUnder(std::optional<qint64> limit, std::optional<qint64> used)
{
    if (!limit)
        return std::nullopt;
    return std::max<qint64>(0, *limit - used.value_or(0));
}

std::optional<QString> cgroupPath(QByteArrayView procSelfCgroup, CgroupVersion version)
{
    // Lines of "id:controllers:path"; the unified hierarchy is "0::path".
    for (const QByteArray &line : procSelfCgroup.toByteArray().split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
            continue;
        const bool matches = version == CgroupVersion::V2
                ? fields.at(0) == "0" && fields.at(1).isEmpty()
                : fields.at(1).split(',').contains("memory");
        if (matches)
            return QString::fromUtf8(line.mid(fields.at(0).size() + fields.at(1).size() + 2));
    }
    return std::nullopt;
}

std::optional<qint64> cgroupRoom(const QString &mount, const QString &path, CgroupVersion version)
{
    return leastOverGroups(mount, path,
                           [version](const QString &folder) { return groupRoom(folder, version); });
}

std::optional<qint64> cgroupLimit(const QString &mount, const QString &path, CgroupVersion version)
{
    return leastOverGroups(
            mount, path, [version](const QString &folder) { return groupLimit(folder, version); });
}

std::optional<qint64> least(std::initializer_list<std::optional<qint64>> values)
{
    std::optional<qint64> result;
    for (const std::optional<qint64> &value : values) {
        if (value && (!result || *value < *result))
            result = value;
    }
    return result;
}

std::optional<qint64> available()
{
#if defined(Q_OS_WIN)
    const std::optional<MEMORYSTATUSEX> status = memoryStatus();
    return least({
            status ? std::optional<qint64>(qint64(status->ullAvailPhys)) : std::nullopt,
            roomUnder(jobLimit(), committed()),
    });
#elif defined(Q_OS_UNIX)
    const QByteArray status = readAll(QStringLiteral("/proc/self/status"));
    const QByteArray cgroups = readAll(QStringLiteral("/proc/self/cgroup"));
    return least({
            kibibyteField(readAll(QStringLiteral("/proc/meminfo")), "MemAvailable"),
            roomUnder(softLimit(RLIMIT_AS), kibibyteField(status, "VmSize")),
            roomUnder(softLimit(RLIMIT_DATA), kibibyteField(status, "VmData")),
            cgroupRoomOf(cgroups, CgroupVersion::V2),
            cgroupRoomOf(cgroups, CgroupVersion::V1),
    });
#else
    return std::nullopt;
#endif
}

std::optional<qint64> total()
{
#if defined(Q_OS_WIN)
    const std::optional<MEMORYSTATUSEX> status = memoryStatus();
    return least({
            status ? std::optional<qint64>(qint64(status->ullTotalPhys)) : std::nullopt,
            jobLimit(),
    });
#elif defined(Q_OS_UNIX)
    const QByteArray cgroups = readAll(QStringLiteral("/proc/self/cgroup"));
    return least({
            kibibyteField(readAll(QStringLiteral("/proc/meminfo")), "MemTotal"),
            softLimit(RLIMIT_AS),
            softLimit(RLIMIT_DATA),
            cgroupLimitOf(cgroups, CgroupVersion::V2),
            cgroupLimitOf(cgroups, CgroupVersion::V1),
    });
#else
    return std::nullopt;
#endif
}

} // namespace SystemMemory
