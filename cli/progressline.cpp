#include "progressline.h"

#include "localtext.h"

#include <QCoreApplication>

#include <cstdio>

void ProgressLine::start(bool enabled, qint64 totalBytes)
{
    m_enabled = enabled;
    m_totalBytes = totalBytes;
    m_clock.start();
}

void ProgressLine::update(qint64 bytesDone, qint64 linesIn)
{
    if (!m_enabled || m_clock.elapsed() < m_lastShown + 200)
        return;
    m_lastShown = m_clock.elapsed();
    const double seconds = qMax<qint64>(m_clock.elapsed(), 1) / 1000.0;
    if (m_totalBytes >= 0) {
        const int percent = m_totalBytes > 0 ? int(100 * bytesDone / m_totalBytes) : 100;
        std::fprintf(stderr, "\r%3d%%  ", qMin(percent, 100));
    } else {
        std::fputs("\r", stderr);
    }
    LocalText::print(stderr,
                     QCoreApplication::translate("vrxnum", "%1 lines  %2 lines/s  %3 s")
                                     .arg(linesIn)
                                     .arg(linesIn / seconds, 0, 'f', 0)
                                     .arg(seconds, 0, 'f', 1)
                             + QStringLiteral("\x1b[K"));
    std::fflush(stderr);
    m_shown = true;
}

void ProgressLine::clear()
{
    if (m_shown)
        std::fputs("\r\x1b[K", stderr);
    m_shown = false;
}

void ProgressLine::finish(qint64 linesIn, qint64 linesOut)
{
    clear();
    if (!m_enabled)
        return;
    LocalText::print(stderr,
                     QCoreApplication::translate("vrxnum", "%1 lines in, %2 lines out, %3 s")
                                     .arg(linesIn)
                                     .arg(linesOut)
                                     .arg(m_clock.elapsed() / 1000.0, 0, 'f', 2)
                             + u'\n');
}
