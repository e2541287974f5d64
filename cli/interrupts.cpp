#include "interrupts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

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

} // namespace

namespace Interrupts {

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

} // namespace Interrupts
