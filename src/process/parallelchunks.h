#pragma once

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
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
    if (t_serial)
        return 1;
    return int(std::clamp<qsizetype>(QThread::idealThreadCount(), 1,
                                     std::max<qsizetype>(1, chunkCount)));
}

// Calls work(k) for every chunk k, a wave of waveSize(count) chunks at a time on the calling
// thread and a pool of its own, then handOver(k) for the chunks of that wave in order on the
// calling thread. Ends early, returning false, when handOver does.
template <typename Work, typename HandOver>
bool run(qsizetype count, Work &&work, HandOver &&handOver)
{
    const int wave = waveSize(count);
    // Short lists, one chunk long, stay on the calling thread without a pool.
    std::optional<QThreadPool> pool;
    if (wave > 1) {
        pool.emplace();
        pool->setMaxThreadCount(wave - 1);
    }
    for (qsizetype first = 0; first < count; first += wave) {
        const qsizetype last = std::min(count, first + wave);
        QSemaphore finished;
        for (qsizetype k = first + 1; k < last; ++k) {
            pool->start([&work, &finished, k] {
                work(k);
                finished.release();
            });
        }
        work(first);
        finished.acquire(int(last - first - 1));
        for (qsizetype k = first; k < last; ++k) {
            if (!handOver(k))
                return false;
        }
    }
    return true;
}

} // namespace ParallelChunks
