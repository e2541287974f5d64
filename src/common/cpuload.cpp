#include "cpuload.h"

#include <QFile>
#include <QThread>

#include <algorithm>

namespace CpuLoad {

int passThreads()
{
    int running = 1;
#if defined(Q_OS_LINUX)
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    if (loadavg.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        running = runningThreads(loadavg.read(128)).value_or(1);
#endif
    return passThreads(QThread::idealThreadCount(), running - 1);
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
