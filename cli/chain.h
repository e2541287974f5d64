#pragma once

#include "process/linededup.h"
#include "process/numberingplan.h"
#include "process/operation.h"

#include <QList>
#include <QStringList>

#include <array>
#include <deque>

// One step on the lines, with no progress to report: the lines as they were where it stops.
QStringList applyStep(const Operation &step, const QStringList &lines);

// The steps up to the first --dedup work on each block on its own, in parallel; from there on
// they see the lines in input order, on one thread.
class Chain
{
public:
    explicit Chain(const QList<Operation> &steps);

    // Whether a long line may be cut into pieces, each worked on as a line of its own.
    bool cutsLongLines() const { return m_cutsLongLines; }
    bool cutsAfter(char byte) const { return m_cutsAfter[uchar(byte)]; }

    bool isEmpty() const { return m_parallel.isEmpty() && m_ordered.isEmpty(); }

    // What the output's reader counts: a line break that a step put into a line splits it.
    qint64 writtenLineCount(const QStringList &lines) const;
    bool hasOrderedPart() const { return !m_ordered.isEmpty(); }

    // With a tally, what a --valid-num step drops is counted there. The last step may be left
    // to the encoding, as finalClassify() allows.
    QStringList applyParallel(QStringList lines, NumberingPlan::Tally *dropped = nullptr,
                              bool butLast = false) const;

    // The --classify that ends the steps, where nothing after it needs the classified lines.
    const Operation *finalClassify() const;

    QStringList applyOrdered(QStringList lines, NumberingPlan::Tally *dropped = nullptr);

    bool dropsInvalidNumbers() const;

private:
    static QStringList applyCounted(const Operation &step, const QStringList &lines,
                                    NumberingPlan::Tally *dropped);

    QList<Operation> m_parallel;
    QList<Operation> m_ordered;
    std::deque<LineDedup> m_dedups;
    bool m_insertsLineBreaks = false;
    std::array<bool, 256> m_cutsAfter {};
    bool m_cutsLongLines = false;
};
