#include "chain.h"

#include "common/lineprogress.h"
#include "process/operations.h"

#include <algorithm>

QStringList applyStep(const Operation &step, const QStringList &lines)
{
    LineProgress noProgress;
    return Operations::run(step, lines, noProgress).value_or(lines);
}

Chain::Chain(const QList<Operation> &steps)
{
    bool ordered = false;
    for (const Operation &step : steps) {
        ordered = ordered || step.kind == Operation::Dedup;
        (ordered ? m_ordered : m_parallel).append(step);
        if (step.kind == Operation::Dedup)
            m_dedups.emplace_back();
        m_insertsLineBreaks = m_insertsLineBreaks || step.text.contains(u'\n')
                || step.replacement.contains(u'\n');
    }
    // Below '0', every byte is a character of its own in the encodings that allow cutting.
    for (char byte = 0; !m_parallel.isEmpty() && byte < '0'; ++byte) {
        m_cutsAfter[uchar(byte)] = byte != '\n' && byte != '\r'
                && Operations::cutsAfter(m_parallel.first(), char16_t(byte));
        m_cutsLongLines = m_cutsLongLines || m_cutsAfter[uchar(byte)];
    }
}

qint64 Chain::writtenLineCount(const QStringList &lines) const
{
    qint64 count = lines.size();
    if (m_insertsLineBreaks) {
        for (const QString &line : lines)
            count += line.count(u'\n');
    }
    return count;
}

QStringList Chain::applyParallel(QStringList lines, NumberingPlan::Tally *dropped,
                                 bool butLast) const
{
    for (qsizetype i = 0; i < m_parallel.size() - (butLast ? 1 : 0); ++i)
        lines = applyCounted(m_parallel.at(i), lines, dropped);
    return lines;
}

const Operation *Chain::finalClassify() const
{
    return m_ordered.isEmpty() && !m_parallel.isEmpty()
                    && m_parallel.constLast().kind == Operation::Classify
            ? &m_parallel.constLast()
            : nullptr;
}

QStringList Chain::applyOrdered(QStringList lines, NumberingPlan::Tally *dropped)
{
    auto dedup = m_dedups.begin();
    for (const Operation &step : m_ordered) {
        lines = step.kind == Operation::Dedup ? (dedup++)->keepFirst(lines)
                                              : applyCounted(step, lines, dropped);
    }
    return lines;
}

bool Chain::dropsInvalidNumbers() const
{
    const auto isValidNum = [](const Operation &step) {
        return step.kind == Operation::ValidNum || step.kind == Operation::ValidNumAll;
    };
    return std::any_of(m_parallel.begin(), m_parallel.end(), isValidNum)
            || std::any_of(m_ordered.begin(), m_ordered.end(), isValidNum);
}

QStringList Chain::applyCounted(const Operation &step, const QStringList &lines,
                                NumberingPlan::Tally *dropped)
{
    if (!dropped || (step.kind != Operation::ValidNum && step.kind != Operation::ValidNumAll))
        return applyStep(step, lines);
    LineProgress noProgress;
    return NumberingPlan::keepValid(lines,
                                    step.kind == Operation::ValidNum ? NumberingPlan::VoiceOnly
                                                                     : NumberingPlan::AnyAssigned,
                                    noProgress, dropped)
            .value_or(lines);
}
