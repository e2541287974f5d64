#pragma once

#include <QByteArrayView>

#include <functional>
#include <optional>

// How many threads a parallel pass takes: the cores that other work leaves free, at least half
// of them. Threads beyond the free cores take turns with that work: each pass waits for the
// slowest of its parts, and the one that lost its core holds the rest up. On a quiet machine a
// core stays for the thread that hands the parts over and the GUI thread.
namespace CpuLoad {

int passThreads();
// What passThreads() counts the running threads by from now on, the caller among them; nothing
// for the system's own count. The seam through which tests see the load change.
void setRunningProbe(std::function<std::optional<int>()> probe);

// The pieces, each usable without the system.

int passThreads(int cores, int runningElsewhere);
// The threads that run or wait for a core now, the caller among them, from /proc/loadavg.
std::optional<int> runningThreads(QByteArrayView loadavg);

} // namespace CpuLoad
