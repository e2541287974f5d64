#include "listhistory.h"

#include "common/heapbytes.h"
#include "common/memorypages.h"
#include "model/listdiscarder.h"

#include <deque>
#include <functional>
#include <mutex>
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
    // over ten million lines would hold the GUI thread at the end of every command. It walks
    // copies of the lists, which share their arrays and add no holder to their strings, with
    // the mutex let go, so that the GUI thread's calls never wait for it.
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
    using States = std::deque<State>;
    static constexpr qint64 Unknown = -1;

    static bool known(const States &states)
    {
        for (qsizetype i = 0; i < qsizetype(states.size()); ++i) {
            if (states[i].bytes == Unknown || (i > 0 && states[i].sharedWithEarlier == Unknown))
                return false;
        }
        return true;
    }

    // Figures that counted holders outside the history are worked out again once asked for.
    static void forgetPassing(States &states)
    {
        for (State &state : states) {
            if (state.sharingPasses)
                state.sharedWithEarlier = Unknown;
        }
    }

    // Works out the figures not known yet. What each state shares with the one before goes
    // newest first: which strings a state shares with the one after it tells which of their
    // holders is the one before.
    static void workOut(States &states)
    {
        for (State &state : states) {
            if (state.bytes == Unknown)
                state.bytes = ListHistory::bytesOf(std::as_const(state.lines));
        }
        if (known(states))
            return;
        std::vector<bool> heldByNext;
        std::vector<bool> heldByThis;
        for (qsizetype i = qsizetype(states.size()) - 1; i > 0; --i) {
            const auto [shared, passing]
                    = sharedBytes(std::as_const(states[i - 1].lines),
                                  std::as_const(states[i].lines), heldByNext, heldByThis);
            states[i].sharedWithEarlier = shared;
            states[i].sharingPasses = passing;
            std::swap(heldByNext, heldByThis);
        }
    }

    // Leaves every figure known. lock holds the mutex on entry and on return; the walk runs
    // without it, and again on the lists as they are then when the kept lists changed meanwhile.
    void knowFiguresLocked(std::unique_lock<std::mutex> &lock)
    {
        for (;;) {
            forgetPassing(states);
            if (known(states))
                return;
            States taken = states;
            const quint64 takenAt = generation;
            const std::function<void()> hook = beforeWalk;
            lock.unlock();
            if (hook)
                hook();
            workOut(taken);
            lock.lock();
            if (generation == takenAt) {
                // The same lists: letting the old copies go frees nothing.
                states = std::move(taken);
                return;
            }
            // A list that the history let go meanwhile is freed now, where this was its last copy.
            lock.unlock();
            for (State &state : taken)
                ListDiscarder::discard(std::move(state.lines));
            taken.clear();
            lock.lock();
        }
    }

    // What state i holds that the one before it does not; its figures known.
    qint64 ownBytesLocked(qsizetype i) const
    {
        return states[i].bytes - (i == 0 ? 0 : states[i].sharedWithEarlier);
    }

    qint64 costLocked() const
    {
        if (states.empty())
            return 0;
        // Each state holds what it does not share with the one before; the list on show is held
        // by the view's model as well.
        qint64 total = 0;
        for (qsizetype i = 0; i < qsizetype(states.size()); ++i)
            total += ownBytesLocked(i);
        return total - states[current].bytes;
    }

    // Drops states to free at least bytes; when all of them would not free that much, none or
    // all. What was freed.
    qint64 drop(qint64 bytes, Shortfall shortfall, States &dropped);

    // Held by each walk from its copies to its drop: the copies of one would keep the lists that
    // another drops from being freed. Unlike QMutex, std::mutex is seen by the race detector.
    std::mutex walkMutex;
    std::mutex mutex;
    States states;
    // The state on show; meaningless while there are none.
    qsizetype current = 0;
    // Counts the changes to the states, so that a walk knows whether its figures still hold.
    // Undo and redo change only the one on show, which the figures do not depend on.
    quint64 generation = 0;
    std::function<void()> beforeWalk;
};

ListHistory::ListHistory(QObject *parent) : QObject(parent), m_store(std::make_shared<Store>()) { }

ListHistory::~ListHistory()
{
    // A worker may still hold the releaser, and may never let it go (a read that hangs): the
    // store outlives the history, its lists do not.
    Store::States dropped;
    {
        const std::lock_guard lock(m_store->mutex);
        dropped.swap(m_store->states);
        ++m_store->generation;
    }
    for (Store::State &state : dropped)
        ListDiscarder::discard(std::move(state.lines));
}

void ListHistory::record(int step, const QStringList &before, const QStringList &after)
{
    Store::States dropped;
    {
        const std::lock_guard lock(m_store->mutex);
        auto &states = m_store->states;
        // A list the form was given from outside, not one of ours: the history starts again.
        if (states.empty() || !sameArray(states[m_store->current].lines, before)) {
            dropped.swap(states);
            states.push_back({ before, -1 });
            m_store->current = 0;
        }
        while (qsizetype(states.size()) > m_store->current + 1) {
            dropped.push_back(std::move(states.back()));
            states.pop_back();
        }
        states.push_back({ after, step });
        m_store->current = qsizetype(states.size()) - 1;
        ++m_store->generation;
    }
    for (Store::State &state : dropped)
        ListDiscarder::discard(std::move(state.lines));
    Q_EMIT changed();
}

void ListHistory::clear()
{
    Store::States dropped;
    {
        const std::lock_guard lock(m_store->mutex);
        dropped.swap(m_store->states);
        m_store->current = 0;
        ++m_store->generation;
    }
    for (Store::State &state : dropped)
        ListDiscarder::discard(std::move(state.lines));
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
    const std::lock_guard lock(m_store->mutex);
    return m_store->current > 0 ? m_store->states[m_store->current].step : -1;
}

int ListHistory::redoStep() const
{
    const std::lock_guard lock(m_store->mutex);
    const qsizetype next = m_store->current + 1;
    return next < qsizetype(m_store->states.size()) ? m_store->states[next].step : -1;
}

QStringList ListHistory::undo()
{
    QStringList lines;
    {
        const std::lock_guard lock(m_store->mutex);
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
        const std::lock_guard lock(m_store->mutex);
        if (m_store->current + 1 >= qsizetype(m_store->states.size()))
            return {};
        lines = m_store->states[++m_store->current].lines;
    }
    Q_EMIT changed();
    return lines;
}

qint64 ListHistory::cost() const
{
    const std::lock_guard walking(m_store->walkMutex);
    std::unique_lock lock(m_store->mutex);
    m_store->knowFiguresLocked(lock);
    return m_store->costLocked();
}

void ListHistory::setBeforeWalk(std::function<void()> hook)
{
    const std::lock_guard lock(m_store->mutex);
    m_store->beforeWalk = std::move(hook);
}

qint64 ListHistory::Store::drop(qint64 bytes, Shortfall shortfall, States &dropped)
{
    if (bytes <= 0)
        return 0;
    std::unique_lock lock(mutex);
    knowFiguresLocked(lock);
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
        freed += states[0].bytes - states[1].sharedWithEarlier;
        states[1].sharedWithEarlier = 0;
        dropped.push_back(std::move(states.front()));
        states.pop_front();
        --current;
    }
    if (!dropped.empty())
        ++generation;
    return freed;
}

std::function<qint64(qint64)> ListHistory::releaser(Shortfall shortfall) const
{
    return [store = m_store, shortfall](qint64 bytes) -> qint64 {
        Store::States dropped;
        qint64 freed = 0;
        {
            const std::lock_guard walking(store->walkMutex);
            freed = store->drop(bytes, shortfall, dropped);
        }
        // Freed here and now, so that the memory is there for whatever asked for it, on any
        // thread, and no longer counts against the process's limit.
        for (Store::State &state : dropped)
            ListDiscarder::free(std::move(state.lines));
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
