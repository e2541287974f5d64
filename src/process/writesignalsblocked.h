#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <signal.h>
#endif

// Blocks, on the calling thread, the signals that a write raises: a pipe whose reader has gone
// and a file-size limit then fail the write with EPIPE and EFBIG instead of ending the host. No
// signal disposition of the process changes.
class WriteSignalsBlocked
{
public:
    WriteSignalsBlocked();
    ~WriteSignalsBlocked();

    WriteSignalsBlocked(const WriteSignalsBlocked &) = delete;
    WriteSignalsBlocked &operator=(const WriteSignalsBlocked &) = delete;

private:
#ifdef Q_OS_UNIX
    sigset_t m_previous;
    sigset_t m_raised;
#endif
};
