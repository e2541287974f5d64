#pragma once

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <exception>
#include <mutex>
#include <optional>

// Passes over millions of lines split them into chunks and work on as many chunks at a time as
// there are cores. After each such wave the chunks are handed over in order on the calling
// thread, which reports progress and looks for a stop request there.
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

inline int waveSize(qsizetype chunkCount)
{
    return int(std::clamp<qsizetype>(QThread::idealThreadCount(), 1,
                                     std::max<qsizetype>(1, chunkCount)));
}

namespace Detail {

// Runs work(k) for k in [first, last): the first on the calling thread, the others on the pool.
// An exception (an allocation that failed) is carried back to the calling thread once every
// task of the wave is done, since the tasks use its stack; the pool threads must never see one.
template <typename Work>
void runWave(QThreadPool *pool, qsizetype first, qsizetype last, Work &work)
{
    QSemaphore finished;
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto guarded = [&](qsizetype k) {
        try {
            work(k);
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    int started = 0;
    try {
        for (qsizetype k = first + 1; k < last; ++k) {
            pool->start([&guarded, &finished, k] {
                guarded(k);
                finished.release();
            });
            ++started;
        }
    } catch (...) {
        finished.acquire(started);
        throw;
    }
    guarded(first);
    finished.acquire(started);
    if (failure)
        std::rethrow_exception(failure);
}

inline QThreadPool *startPool(std::optional<QThreadPool> &pool, int wave)
{
    // Short lists, one chunk long, stay on the calling thread without a pool.
    if (wave <= 1)
        return nullptr;
    pool.emplace();
    pool->setMaxThreadCount(wave - 1);
    return &*pool;
}

} // namespace Detail

// Calls work(k) for every chunk k, a wave of waveSize(count) chunks at a time on the calling
// thread and a pool of its own, then handOver(k) for the chunks of that wave in order on the
// calling thread. Ends early, returning false, when handOver does.
template <typename Work, typename HandOver>
bool run(qsizetype count, Work &&work, HandOver &&handOver)
{
    const int wave = waveSize(count);
    std::optional<QThreadPool> pool;
    QThreadPool *threads = Detail::startPool(pool, wave);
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

// The same for chunks that are known only as they come, as when reading a file: fill(slot)
// prepares the next chunk in slot (0 to wave - 1) on the calling thread and returns false when
// there is none; work(slot) and handOver(slot) then run as above. Ends when fill finds no more
// chunks, or returns false early when handOver does.
template <typename Fill, typename Work, typename HandOver>
bool runStream(int wave, Fill &&fill, Work &&work, HandOver &&handOver)
{
    std::optional<QThreadPool> pool;
    QThreadPool *threads = Detail::startPool(pool, wave);
    for (bool more = true; more;) {
        int filled = 0;
        while (filled < wave && (more = fill(filled)))
            ++filled;
        if (filled == 0)
            break;
        Detail::runWave(threads, 0, filled, work);
        for (int slot = 0; slot < filled; ++slot) {
            if (!handOver(slot))
                return false;
        }
    }
    return true;
}

} // namespace ParallelChunks
