#pragma once

#include <functional>

class QThread;

// Starts the worker and holds its new thread before its task begins, until whileHeld has run on
// the calling thread: for what a host does between start() and the first step of the task.
void startHeld(QThread &worker, const std::function<void()> &whileHeld);

// Makes each end of the worker's thread an event that a race detector sees: QThread::wait()
// orders what the thread did before what follows it, but inside Qt, out of the detector's
// sight. Call before the first start(), and seenEnd() after each wait() that returned true.
void watchEnds(QThread &worker);
void seenEnd();
