#include "listhistory.h"

#include "common/heapbytes.h"
#include "common/memorypages.h"
#include "model/numbermodel.h"

#include <QMutex>
#include <QMutexLocker>

#include <deque>
#include <utility>
#include <vector>

namespace {

bool sameArray(const QStringList &a, const QStringList &b)
{
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

// How many QString objects hold the string's block. A list shares its strings with the list it
// was made from, and a view shows a list by sharing its array, which adds no holder to them.
int holdersOf(const QString &line)
{
    return const_cast<QString::DataPointer &>(line.data_ptr()).d_ptr()->ref_.loadRelaxed();
}

// The bytes of the strings of list that earlier holds too. A string of list is held once by
// list, once by the list made from it where heldByNext says so, and once by earlier where that
// shares it: what its holders leave beyond the first two is earlier's. The operations keep the
// order of the lines they keep, so earlier's line is found by a walk forward that skips the
// lines an operation dropped; heldByList marks it, for the same count one step back.
//
// A string can have a holder outside the history for a while (a list the history has just let
// go, until the discard thread frees it): it is counted as shared, which dropping this list
// would not free either, and the walk gives up looking for such lines once it has not found
// one, so that its cost stays one pass over each list. Gives whether the count holds only for
// now, since such holders pass.
std::pair<qint64, bool> sharedBytes(const QStringList &earlier, const QStringList &list,
                                    const std::vector<bool> &heldByNext,
                                    std::vector<bool> &heldByList)
{
    heldByList.assign(size_t(earlier.size()), false);
    if (sameArray(earlier, list))
        return { ListHistory::bytesOf(list), false };
    qint64 shared = 0;
    bool passing = false;
    qsizetype at = 0;
    const qsizetype end = earlier.size();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &line = list.at(i);
        const qint64 bytes = HeapBytes::ofString(line);
        const int byNext = i < qsizetype(heldByNext.size()) && heldByNext[size_t(i)] ? 1 : 0;
        if (bytes == 0 || holdersOf(line) - 1 - byNext < 1)
            continue;
        shared += bytes;
        if (passing)
            continue;
        qsizetype found = at;
        while (found < end && !earlier.at(found).data_ptr().isSharedWith(line.data_ptr()))
            ++found;
        if (found == end) {
            passing = true;
            continue;
        }
        heldByList[size_t(found)] = true;
        at = found + 1;
    }
    return { shared, passing };
}

} // namespace

struct ListHistory::Store
{
    // The costs are worked out only when memory runs short, on the thread that asks: a walk
    // over ten million lines would hold the GUI thread at the end of every command.
    struct State
    {
        QStringList lines;
        // The change that led here from the state before.
        int step = -1;
        qint64 bytes = Unknown;
        // Of those, what the state before holds too.
        qint64 sharedWithEarlier = Unknown;
        bool sharingPasses = false;
    };
    static constexpr qint64 Unknown = -1;

    qint64 bytesLocked(qsizetype i)
    {
        State &state = states[i];
        if (state.bytes == Unknown)
            state.bytes = ListHistory::bytesOf(state.lines);
        return state.bytes;
    }

    qint64 sharedWithEarlierLocked(qsizetype i)
    {
        if (i == 0)
            return 0;
        if (states[i].sharedWithEarlier == Unknown)
            shareLocked();
        return states[i].sharedWithEarlier;
    }

    // Works out what each state shares with the one before, newest first: which strings a
    // state shares with the one after it tells which of their holders is the one before.
    void shareLocked()
    {
        std::vector<bool> heldByNext;
        std::vector<bool> heldByThis;
        for (qsizetype i = qsizetype(states.size()) - 1; i > 0; --i) {
            const auto [shared, passing]
                    = sharedBytes(states[i - 1].lines, states[i].lines, heldByNext, heldByThis);
            states[i].sharedWithEarlier = shared;
            states[i].sharingPasses = passing;
            std::swap(heldByNext, heldByThis);
        }
    }

    // Figures that counted holders outside the history are worked out again once asked for.
    void forgetPassingLocked()
    {
        for (State &state : states) {
            if (state.sharingPasses)
                state.sharedWithEarlier = Unknown;
        }
    }

    // What state i holds that the one before it does not.
    qint64 ownBytesLocked(qsizetype i) { return bytesLocked(i) - sharedWithEarlierLocked(i); }

    qint64 costLocked()
    {
        if (states.empty())
            return 0;
        // Each state holds what it does not share with the one before; the list on show is held
        // by the view's model as well.
        qint64 total = 0;
        for (qsizetype i = 0; i < qsizetype(states.size()); ++i)
            total += ownBytesLocked(i);
        return total - bytesLocked(current);
    }

    // Drops states to free at least bytes; when all of them would not free that much, none or
    // all. What was freed.
    qint64 drop(qint64 bytes, Shortfall shortfall, std::deque<State> &dropped);

    mutable QMutex mutex;
    std::deque<State> states;
    // The state on show; meaningless while there are none.
    qsizetype current = 0;
};

ListHistory::ListHistory(QObject *parent) : QObject(parent), m_store(std::make_shared<Store>()) { }

ListHistory::~ListHistory()
{
    // A worker may still hold the releaser, and may never let it go (a read that hangs): the
    // store outlives the history, its lists do not.
    std::deque<Store::State> dropped;
    {
        QMutexLocker locker(&m_store->mutex);
        dropped = std::move(m_store->states);
        m_store->states.clear();
    }
    for (Store::State &state : dropped)
        NumberModel::discardList(std::move(state.lines));
}

void ListHistory::record(int step, const QStringList &before, const QStringList &after)
{
    std::deque<Store::State> dropped;
    {
        QMutexLocker locker(&m_store->mutex);
        auto &states = m_store->states;
        // A list the form was given from outside, not one of ours: the history starts again.
        if (states.empty() || !sameArray(states[m_store->current].lines, before)) {
            dropped = std::move(states);
            states.clear();
            states.push_back({ before, -1 });
            m_store->current = 0;
        }
        while (qsizetype(states.size()) > m_store->current + 1) {
            dropped.push_back(std::move(states.back()));
            states.pop_back();
        }
        states.push_back({ after, step });
        m_store->current = qsizetype(states.size()) - 1;
    }
    for (Store::State &state : dropped)
        NumberModel::discardList(std::move(state.lines));
    Q_EMIT changed();
}

void ListHistory::clear()
{
    std::deque<Store::State> dropped;
    {
        QMutexLocker locker(&m_store->mutex);
        dropped = std::move(m_store->states);
        m_store->states.clear();
        m_store->current = 0;
    }
    for (Store::State &state : dropped)
        NumberModel::discardList(std::move(state.lines));
    Q_EMIT changed();
}

bool ListHistory::canUndo() const
{
    return undoStep() >= 0;
}

bool ListHistory::canRedo() const
{
    return redoStep() >= 0;
}

int ListHistory::undoStep() const
{
    QMutexLocker locker(&m_store->mutex);
    return m_store->current > 0 ? m_store->states[m_store->current].step : -1;
}

int ListHistory::redoStep() const
{
    QMutexLocker locker(&m_store->mutex);
    const qsizetype next = m_store->current + 1;
    return next < qsizetype(m_store->states.size()) ? m_store->states[next].step : -1;
}

QStringList ListHistory::undo()
{
    QStringList lines;
    {
        QMutexLocker locker(&m_store->mutex);
        if (m_store->current == 0 || m_store->states.empty())
            return {};
        lines = m_store->states[--m_store->current].lines;
    }
    Q_EMIT changed();
    return lines;
}

QStringList ListHistory::redo()
{
    QStringList lines;
    {
        QMutexLocker locker(&m_store->mutex);
        if (m_store->current + 1 >= qsizetype(m_store->states.size()))
            return {};
        lines = m_store->states[++m_store->current].lines;
    }
    Q_EMIT changed();
    return lines;
}

qint64 ListHistory::cost() const
{
    QMutexLocker locker(&m_store->mutex);
    m_store->forgetPassingLocked();
    return m_store->costLocked();
}

qint64 ListHistory::Store::drop(qint64 bytes, Shortfall shortfall, std::deque<State> &dropped)
{
    if (bytes <= 0)
        return 0;
    QMutexLocker locker(&mutex);
    forgetPassingLocked();
    // Once the history has gone, it holds nothing.
    const qint64 cost = costLocked();
    if (cost < bytes) {
        if (shortfall == FreeNothing || cost == 0)
            return 0;
        bytes = cost;
    }
    qint64 freed = 0;
    // The states a new change would drop anyway, newest first, then the oldest.
    while (freed < bytes && current + 1 < qsizetype(states.size())) {
        freed += ownBytesLocked(qsizetype(states.size()) - 1);
        dropped.push_back(std::move(states.back()));
        states.pop_back();
    }
    while (freed < bytes && current > 0) {
        freed += bytesLocked(0) - sharedWithEarlierLocked(1);
        states[1].sharedWithEarlier = 0;
        dropped.push_back(std::move(states.front()));
        states.pop_front();
        --current;
    }
    return freed;
}

std::function<qint64(qint64)> ListHistory::releaser(Shortfall shortfall) const
{
    return [store = m_store, shortfall](qint64 bytes) -> qint64 {
        std::deque<Store::State> dropped;
        const qint64 freed = store->drop(bytes, shortfall, dropped);
        // Freed here and now, so that the memory is there for whatever asked for it, on any
        // thread, and no longer counts against the process's limit.
        for (Store::State &state : dropped)
            NumberModel::freeList(std::move(state.lines));
        if (!dropped.empty())
            MemoryPages::giveBackFree();
        return freed;
    };
}

qint64 ListHistory::bytesOf(const QStringList &lines)
{
    qint64 bytes = HeapBytes::ofArray(lines);
    for (const QString &line : lines)
        bytes += HeapBytes::ofString(line);
    return bytes;
}

qint64 ListHistory::estimatedBytesOf(const QStringList &lines)
{
    constexpr qsizetype Samples = 4096;
    const qsizetype count = lines.size();
    if (count <= Samples)
        return bytesOf(lines);
    qint64 sampled = 0;
    for (qsizetype i = 0; i < Samples; ++i)
        sampled += HeapBytes::ofString(lines.at(i * count / Samples));
    return HeapBytes::ofArray(lines) + sampled * count / Samples;
}
