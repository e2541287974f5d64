#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <qt_windows.h>

// An event set for every block whose work is done, so that the reader can wait for its input
// and for the blocks at the same time.
class DoneSignal
{
public:
    DoneSignal();
    ~DoneSignal();

    DoneSignal(const DoneSignal &) = delete;
    DoneSignal &operator=(const DoneSignal &) = delete;

    bool isValid() const { return m_event != nullptr; }
    HANDLE handle() const { return m_event; }
    void post() const;
    void clear() const;

private:
    const HANDLE m_event;
};

#else

// A byte for every block whose work is done, so that the reader can wait for its input and for
// the blocks at the same time.
class DoneSignal
{
public:
    DoneSignal();
    ~DoneSignal();

    DoneSignal(const DoneSignal &) = delete;
    DoneSignal &operator=(const DoneSignal &) = delete;

    bool isValid() const { return m_reader >= 0; }
    int handle() const { return m_reader; }

    // A full pipe says enough already.
    void post() const;
    void clear() const;

private:
    int m_reader = -1;
    int m_writer = -1;
};

#endif
