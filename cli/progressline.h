#pragma once

#include <QElapsedTimer>

// One line on standard error, rewritten in place: with the share read of a regular file, from a
// pipe without it.
class ProgressLine
{
public:
    void start(bool enabled, qint64 totalBytes);
    void update(qint64 bytesDone, qint64 linesIn);
    // Before anything else is written to standard error.
    void clear();
    void finish(qint64 linesIn, qint64 linesOut);

private:
    bool m_enabled = false;
    qint64 m_totalBytes = -1;
    QElapsedTimer m_clock;
    qint64 m_lastShown = 0;
    bool m_shown = false;
};
