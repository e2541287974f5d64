#pragma once

#include "cpuload.h"
#include "taskpool.h"

#include <QStringList>
#include <QThread>

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

// Passes over millions of lines split them into chunks and work on as many chunks at a time as
// there are free cores (see CpuLoad). After each such wave the chunks are handed over in order on
// the calling thread, which reports progress and looks for a stop request there.
namespace ParallelChunks {

// Lines per chunk: enough that a chunk outweighs handing it to a thread, few enough that a
// wave takes milliseconds, so that a stop request is seen at once.
constexpr qsizetype ChunkLines = 16384;

inline qsizetype chunkCount(qsizetype lineCount)
{
    return (lineCount + ChunkLines - 1) / ChunkLines;
}

inline qsizetype chunkBegin(qsizetype chunk)
{
    return chunk * ChunkLines;
}

inline qsizetype chunkEnd(qsizetype chunk, qsizetype lineCount)
{
    return std::min(lineCount, (chunk + 1) * ChunkLines);
}

// Set on a thread that already works on one part of a larger parallel job: it passes over its
// lines alone, since more threads would only compete for the same cores.
inline thread_local bool t_serial = false;

class SerialScope
{
public:
    SerialScope() : m_wasSerial(t_serial) { t_serial = true; }
    ~SerialScope() { t_serial = m_wasSerial; }
    SerialScope(const SerialScope &) = delete;
    SerialScope &operator=(const SerialScope &) = delete;

private:
    const bool m_wasSerial;
};

inline int waveSize(qsizetype chunkCount)
{
    if (t_serial || chunkCount <= 1)
        return 1;
    return int(
            std::clamp<qsizetype>(CpuLoad::passThreads(), 1, std::max<qsizetype>(1, chunkCount)));
}

namespace Detail {

    // Runs work(k) for k in [first, last): the first on the calling thread, the others on the
    // pool, and returns once all of them are done. A thread that could not be started leaves its
    // chunks to the calling thread.
    template <typename Work>
    void runWave(TaskPool *pool, qsizetype first, qsizetype last, Work &work)
    {
        if (!pool) {
            for (qsizetype k = first; k < last; ++k)
                work(k);
            return;
        }
        TaskPool::Batch batch(*pool);
        for (qsizetype k = first + 1; k < last; ++k)
            batch.start([&work, k] { work(k); });
        work(first);
        batch.wait();
    }

    inline TaskPool *startPool(std::optional<TaskPool> &pool, int wave)
    {
        // Short lists, one chunk long, stay on the calling thread without a pool.
        if (wave <= 1)
            return nullptr;
        pool.emplace(wave - 1);
        return &*pool;
    }

} // namespace Detail

// Calls work(k) for every chunk k, a wave of waveSize(count) chunks at a time on the calling
// thread and a pool of its own, then handOver(k) for the chunks of that wave in order on the
// calling thread. Ends early, returning false, when handOver does.
template <typename Work, typename HandOver>
bool run(qsizetype count, Work &&work, HandOver &&handOver);

// The same with waves of a size decided before, for a caller whose storage follows from it: the
// free cores can change from one call of waveSize() to the next.
template <typename Work, typename HandOver>
bool run(qsizetype count, int wave, Work &&work, HandOver &&handOver)
{
    std::optional<TaskPool> pool;
    TaskPool *threads = Detail::startPool(pool, wave);
    for (qsizetype first = 0; first < count; first += wave) {
        const qsizetype last = std::min(count, first + wave);
        Detail::runWave(threads, first, last, work);
        for (qsizetype k = first; k < last; ++k) {
            if (!handOver(k))
                return false;
        }
    }
    return true;
}

template <typename Work, typename HandOver>
bool run(qsizetype count, Work &&work, HandOver &&handOver)
{
    return run(count, waveSize(count), std::forward<Work>(work), std::forward<HandOver>(handOver));
}

// The same for chunks that are known only as they come, as when reading a file. fill(slot)
// prepares the next chunk in one of 2 * wave slots on the calling thread and returns false when
// there is none, work(slot) runs on a pool of wave threads, and handOver(slot) on the calling
// thread in the order the chunks came. A slot is filled again as soon as its chunk is handed
// over: the pool always has chunks ahead, and no thread waits for the slowest of a group, which
// on a busy machine is the one that lost its core. Returns false early when handOver does.
template <typename Fill, typename Work, typename HandOver>
bool runStream(int wave, Fill &&fill, Work &&work, HandOver &&handOver)
{
    const int slots = 2 * wave;
    TaskPool pool(wave);
    // One for each slot; destroyed before the pool, each waiting for its chunk.
    std::deque<TaskPool::Batch> running;
    for (int slot = 0; slot < slots; ++slot)
        running.emplace_back(pool);
    const auto start = [&](int slot) { running[slot].start([&work, slot] { work(slot); }); };

    bool more = true;
    int inFlight = 0;
    for (; inFlight < slots && (more = fill(inFlight)); ++inFlight)
        start(inFlight);
    for (int slot = 0; inFlight > 0; slot = (slot + 1) % slots) {
        running[slot].wait();
        --inFlight;
        if (!handOver(slot))
            return false;
        if (more && (more = fill(slot))) {
            start(slot);
            ++inFlight;
        }
    }
    return true;
}

// The lines of the chunks' parts in order, in one list allocated at its size.
inline QStringList joined(std::vector<QStringList> &parts)
{
    qsizetype count = 0;
    for (const QStringList &part : parts)
        count += part.size();
    QStringList result;
    result.reserve(count);
    for (QStringList &part : parts)
        result.append(std::move(part));
    return result;
}

} // namespace ParallelChunks
