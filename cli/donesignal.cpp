#include "donesignal.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

DoneSignal::DoneSignal() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { }

DoneSignal::~DoneSignal()
{
    if (m_event)
        CloseHandle(m_event);
}

void DoneSignal::post() const
{
    SetEvent(m_event);
}

void DoneSignal::clear() const
{
    ResetEvent(m_event);
}

#else

DoneSignal::DoneSignal()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_reader = ends[0];
        m_writer = ends[1];
    }
}

DoneSignal::~DoneSignal()
{
    if (m_reader >= 0) {
        ::close(m_reader);
        ::close(m_writer);
    }
}

void DoneSignal::post() const
{
    (void)!::write(m_writer, "", 1);
}

void DoneSignal::clear() const
{
    char bytes[256];
    while (::read(m_reader, bytes, sizeof bytes) > 0) { }
}

#endif
