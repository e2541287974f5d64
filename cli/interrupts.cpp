#include "interrupts.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN

constexpr int Handled[] = { SIGINT, SIGTERM, SIGHUP };

volatile std::sig_atomic_t receivedSignal = 0;
// Lock-free, and so safe to set in the handler.
std::atomic_bool stopRequested = false;
static_assert(std::atomic_bool::is_always_lock_free);
int wakeReader = -1;
int wakeWriter = -1;
pthread_t mainThread;

void restoreDefault(int signal)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void onInterrupt(int signal)
{
    const int savedErrno = errno;
    if (!pthread_equal(pthread_self(), mainThread)) {
        // Only the main thread waits in open() and read(), and only its own signal makes them
        // return.
        pthread_kill(mainThread, signal);
    } else if (receivedSignal) {
        restoreDefault(signal);
        raise(signal);
    } else {
        receivedSignal = signal;
        stopRequested = true;
        // A wait that begins after the flag was checked still sees the byte.
        (void)!::write(wakeWriter, "", 1);
    }
    errno = savedErrno;
}

#else

// The signal that Linux would have sent for each control event.
constexpr int InterruptSignal = 2;
constexpr int HangUpSignal = 1;

std::atomic_int receivedSignal = 0;
std::atomic_bool stopRequested = false;
static_assert(std::atomic_bool::is_always_lock_free);
HANDLE stopEvent = nullptr;

// Called on a thread of its own.
BOOL WINAPI onControl(DWORD event)
{
    const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT
            || event == CTRL_SHUTDOWN_EVENT;
    int none = 0;
    // A second one goes on to the default handler, which ends the process.
    if (!receivedSignal.compare_exchange_strong(none, closing ? HangUpSignal : InterruptSignal))
        return FALSE;
    stopRequested = true;
    SetEvent(stopEvent);
    // The system ends the process as soon as a close event's handler returns: the main thread
    // ends it first, once the file being replaced is left as it was.
    if (closing)
        Sleep(INFINITE);
    return TRUE;
}

#endif

} // namespace

namespace Interrupts {

#ifdef Q_OS_WIN

void install()
{
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent)
        SetConsoleCtrlHandler(onControl, TRUE);
}

int received()
{
    return receivedSignal;
}

const std::atomic_bool *stopFlag()
{
    return &stopRequested;
}

bool waitReadable(int fd)
{
    return waitReadable(fd, -1);
}

bool waitReadable(int fd, int milliseconds)
{
    return waitReadableOr(fd, nullptr, milliseconds) == Wake::Readable;
}

Wake waitReadableOr(int fd, void *event, int milliseconds)
{
    const auto handle = HANDLE(_get_osfhandle(fd));
    const DWORD type = GetFileType(handle);
    DWORD mode = 0;
    const bool console = type == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
    const bool pipe = type == FILE_TYPE_PIPE;
    // A file, and a device such as NUL, always have their next bytes or their end at hand.
    if (!console && !pipe)
        return receivedSignal ? Wake::Stopped : Wake::Readable;
    HANDLE waited[3];
    DWORD count = 0;
    if (stopEvent)
        waited[count++] = stopEvent;
    if (event)
        waited[count++] = HANDLE(event);
    if (console)
        waited[count++] = handle;
    const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!receivedSignal) {
        DWORD available = 0;
        // A pipe cannot be waited for: it is looked at every few milliseconds. An error, the
        // writer's end among them, is the read's to report.
        if (pipe
            && (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0))
            return Wake::Readable;
        DWORD timeout = INFINITE;
        bool last = false;
        if (milliseconds >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
            last = left.count() <= 0;
            timeout = DWORD(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        if (pipe)
            timeout = std::min<DWORD>(timeout, 5);
        const DWORD woke = count > 0 ? WaitForMultipleObjects(count, waited, FALSE, timeout)
                                     : (Sleep(timeout), WAIT_TIMEOUT);
        if (woke == WAIT_FAILED)
            return Wake::Readable;
        if (woke >= WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + count) {
            const HANDLE signalled = waited[woke - WAIT_OBJECT_0];
            if (signalled == stopEvent)
                break;
            return signalled == event ? Wake::Event : Wake::Readable;
        }
        if (last)
            return Wake::Stopped;
    }
    return Wake::Stopped;
}

void endProcess()
{
    // What a shell makes of a process that the signal ended.
    std::_Exit(128 + receivedSignal);
}

#else

void install()
{
    mainThread = pthread_self();
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeReader = wake[0];
        wakeWriter = wake[1];
    }
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : Handled)
        sigaddset(&action.sa_mask, signal);
    // Without SA_RESTART: a system call that waits returns with EINTR instead of waiting on.
    action.sa_flags = 0;
    for (int signal : Handled) {
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

int received()
{
    return receivedSignal;
}

const std::atomic_bool *stopFlag()
{
    return &stopRequested;
}

bool waitReadable(int fd)
{
    if (wakeReader < 0)
        return !receivedSignal;
    return waitReadable(fd, -1);
}

bool waitReadable(int fd, int milliseconds)
{
    pollfd waited[] = { { fd, POLLIN, 0 }, { wakeReader, POLLIN, 0 } };
    // Without the handlers, a signal ends the process: there is no wake-up to wait for.
    const nfds_t count = wakeReader < 0 ? 1 : 2;
    const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!receivedSignal) {
        int timeout = -1;
        if (milliseconds >= 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
            timeout = int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        const int ready = ::poll(waited, count, timeout);
        // An error or a hang-up is the read's to report.
        if (ready > 0 && (count == 1 || waited[1].revents == 0))
            return true;
        if (ready < 0 && errno != EINTR)
            return true;
        if (ready == 0)
            return false;
    }
    return false;
}

void endProcess()
{
    const int signal = receivedSignal;
    restoreDefault(signal);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    std::_Exit(128 + signal);
}

#endif

} // namespace Interrupts
