#pragma once

#include <QThread>

#include <atomic>

// A worker's stop request holds for the task in hand only, so that a host that cancels can
// start again. QThread keeps an interruption only while a task runs and forgets it at every
// start(); the flag that the passes read follows it.
namespace TaskStop {

inline void request(QThread &worker, std::atomic_bool &stop)
{
    worker.requestInterruption();
    stop = true;
}

// On the worker's own thread as its task begins: a request that came after the last task had
// ended is dropped, one that came since start() stands.
inline void begin(const QThread &worker, std::atomic_bool &stop)
{
    stop = false;
    if (worker.isInterruptionRequested())
        stop = true;
}

} // namespace TaskStop
