#pragma once

#include <atomic>
#include <functional>

// Reports how far a pass over a list of lines has come: the line count once, then the number of
// lines done after the first line, every hundredth line and the last one. The same points are
// where a pass looks for a stop request, so that checking it costs nothing on the other lines.
class LineProgress
{
public:
    using Report = std::function<void(int value)>;

    LineProgress() = default;
    LineProgress(Report maximum, Report current, const std::atomic_bool *stopRequested = nullptr)
        : m_maximum(std::move(maximum)), m_current(std::move(current)),
          m_stopRequested(stopRequested)
    {
    }

    void start(int lineCount)
    {
        m_lineCount = lineCount;
        if (m_maximum)
            m_maximum(lineCount);
    }

    // Returns false once a stop was requested; the pass then gives up without a result.
    bool lineDone(int index)
    {
        if (index % 100 != 0 && index != m_lineCount - 1)
            return true;
        if (m_stopRequested && m_stopRequested->load(std::memory_order_relaxed))
            return false;
        if (m_current)
            m_current(index + 1);
        return true;
    }

    bool stopRequested() const
    {
        return m_stopRequested && m_stopRequested->load(std::memory_order_relaxed);
    }
    const std::atomic_bool *stopFlag() const { return m_stopRequested; }

private:
    Report m_maximum;
    Report m_current;
    const std::atomic_bool *m_stopRequested = nullptr;
    int m_lineCount = 0;
};
