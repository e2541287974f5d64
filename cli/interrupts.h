#pragma once

#include <QtGlobal>

#include <atomic>

// SIGINT, SIGTERM and SIGHUP while a file is being replaced; on Windows Ctrl+C, Ctrl+Break and the
// console's close, which end the process with the exit status of SIGINT and SIGHUP. The first
// one ends the run at its next step, and at once where the tool waits: for input, or in open()
// for the other side of a FIFO. A second one ends the process as it would without the handlers.
namespace Interrupts {

// Signals ignored at the start (nohup, a background job) stay ignored.
void install();
// The signal that came, 0 for none.
int received();
// Set once a signal came: for work that looks for a stop request between its steps.
const std::atomic_bool *stopFlag();
// Until fd has something to read; false when an interrupt came first.
bool waitReadable(int fd);
// The same for at most the time given: false also when nothing came by then.
bool waitReadable(int fd, int milliseconds);
#ifdef Q_OS_WIN
enum class Wake { Readable, Event, Stopped };
// The same, ending early also where the event (a HANDLE) is set: Stopped for an interrupt or the
// time up.
Wake waitReadableOr(int fd, void *event, int milliseconds);
#endif
// Ends the process by the signal that came.
[[noreturn]] void endProcess();

} // namespace Interrupts
