#include "cpuload.h"

#include <QFile>
#include <QThread>

#include <algorithm>

namespace CpuLoad {

namespace {

    std::function<std::optional<int>()> &runningProbe()
    {
        static std::function<std::optional<int>()> probe;
        return probe;
    }

    std::optional<int> systemRunningThreads()
    {
#if defined(Q_OS_LINUX)
        QFile loadavg(QStringLiteral("/proc/loadavg"));
        if (loadavg.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return runningThreads(loadavg.read(128));
#endif
        return std::nullopt;
    }

} // namespace

int passThreads()
{
    const auto &probe = runningProbe();
    const int running = (probe ? probe() : systemRunningThreads()).value_or(1);
    return passThreads(QThread::idealThreadCount(), running - 1);
}

void setRunningProbe(std::function<std::optional<int>()> probe)
{
    runningProbe() = std::move(probe);
}

int passThreads(int cores, int runningElsewhere)
{
    cores = std::max(1, cores);
    const int most = cores > 2 ? cores - 1 : cores;
    const int least = std::max(1, cores / 2);
    return std::clamp(cores - std::max(0, runningElsewhere), least, most);
}

std::optional<int> runningThreads(QByteArrayView loadavg)
{
    // "0.52 0.58 0.59 3/687 12345": the three averages, then running and all threads.
    const qsizetype slash = loadavg.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const qsizetype space = loadavg.first(slash).lastIndexOf(' ');
    bool ok = false;
    const int running = loadavg.sliced(space + 1, slash - space - 1).toInt(&ok);
    return ok && running > 0 ? std::optional<int>(running) : std::nullopt;
}

} // namespace CpuLoad
