#include "writesignalsblocked.h"

#ifdef Q_OS_UNIX
#include <pthread.h>
#include <time.h>
#endif

WriteSignalsBlocked::WriteSignalsBlocked()
{
#ifdef Q_OS_UNIX
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &signals, &m_previous);
    sigemptyset(&m_raised);
    for (int signal : { SIGPIPE, SIGXFSZ }) {
        if (!sigismember(&m_previous, signal))
            sigaddset(&m_raised, signal);
    }
#endif
}

WriteSignalsBlocked::~WriteSignalsBlocked()
{
#ifdef Q_OS_UNIX
    // What this thread's own writes raised meanwhile would end the process once unblocked.
    const timespec now = {};
    while (sigtimedwait(&m_raised, nullptr, &now) > 0) { }
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
#endif
}
