#include "linereader.h"

#include "blocksource.h"

#include "common/memorypages.h"
#include "common/parallelchunks.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace LineReader {

namespace {

    bool stopRequested(const std::atomic_bool *stop)
    {
        return stop && stop->load(std::memory_order_relaxed);
    }

    // Threads for the blocks of one pass, decided once: the slots of its results follow from it.
    class BlockThreads
    {
    public:
        BlockThreads() : m_count(ParallelChunks::waveSize(QThread::idealThreadCount())) { }
        int count() const { return m_count; }
        // Two for each thread, so that the threads have blocks ahead while the oldest is handed
        // over.
        int slots() const { return 2 * m_count; }

    private:
        const int m_count;
    };

    // Reads blocks on the calling thread, works on them on the threads, and hands the results
    // over in order. work(block, offset, atEnd, slot) learns where the block begins, counted
    // from the first. False when stopped or when the device failed.
    template <typename Work, typename HandOver>
    bool runBlocks(BlockSource &source, const std::atomic_bool *stop, BlockThreads threads,
                   Work &&work, HandOver &&handOver)
    {
        const int wave = threads.count();
        std::vector<QByteArray> blocks(threads.slots());
        std::vector<char> atEnd(threads.slots());
        std::vector<qint64> offsets(threads.slots());
        qint64 offset = 0;
        bool stopped = false;
        const auto fill = [&](int slot) {
            if (stopRequested(stop)) {
                stopped = true;
                return false;
            }
            bool last = false;
            const bool got = source.next(blocks[slot], last);
            atEnd[slot] = last;
            offsets[slot] = offset;
            offset += blocks[slot].size();
            return got;
        };
        const auto run = [&](int slot) {
            work(QByteArrayView(blocks[slot]), offsets[slot], bool(atEnd[slot]), slot);
        };
        ParallelChunks::runStream(wave, fill, run, handOver);
        return !stopped && !source.failed();
    }

    // Of the heaps of the threads that decode: see readLines().
    std::atomic<double> s_stringBytesGrown { 0 };

    std::optional<QStringList> readSequential(QIODevice &device, const std::atomic_bool *stop,
                                              qint64 chunkSize)
    {
        // The encoding may only be known at the end, and a pipe cannot be read twice: keep it all.
        QByteArray data;
        for (;;) {
            if (stopRequested(stop))
                return std::nullopt;
            const qsizetype at = data.size();
            data.resize(at + chunkSize);
            const qint64 got = device.read(data.data() + at, chunkSize);
            if (got < 0)
                return std::nullopt;
            data.resize(at + got);
            if (got == 0 && !device.waitForReadyRead(-1))
                break;
        }
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        return readLines(buffer, stop, chunkSize);
    }

    // Bytes of a file that one task takes the census of, at most and at least: spread over the
    // cores, the reads of a large file go faster than on one thread.
    constexpr qint64 CensusRegionBytes = 4 * 1024 * 1024;
    constexpr qint64 MinCensusRegionBytes = 512 * 1024;
    constexpr qint64 CensusReadBytes = 64 * 1024;

    // Reads up to size bytes at offset: the count, or -1 on failure.
    qint64 readAt(int fd, char *data, qint64 size, qint64 offset)
    {
#ifdef Q_OS_UNIX
        for (;;) {
            const ssize_t got = ::pread(fd, data, size_t(size), off_t(offset));
            if (got >= 0 || errno != EINTR)
                return got;
        }
#else
        Q_UNUSED(fd);
        Q_UNUSED(data);
        Q_UNUSED(size);
        Q_UNUSED(offset);
        return -1;
#endif
    }

    // The census of [begin, end) of a file, read in chunks cut after an ASCII byte; begin and end
    // are cut that way too, or start and end the text. False on a stop or a failed read.
    bool censusOfRange(int fd, qint64 begin, qint64 end, bool endsText, const Format &preface,
                       const std::atomic_bool *stop, qint64 chunkSize, QByteArray &buffer,
                       Census &census)
    {
        qsizetype kept = 0;
        for (qint64 offset = begin; offset < end;) {
            if (stopRequested(stop))
                return false;
            const qint64 wanted = qMin(chunkSize, end - offset);
            buffer.resize(kept + wanted);
            const qint64 got = readAt(fd, buffer.data() + kept, wanted, offset);
            // A file cut short since its size was taken is read again as a stream.
            if (got <= 0)
                return false;
            offset += got;
            const QByteArrayView bytes(buffer.constData(), kept + got);
            const qsizetype cut = offset == end ? bytes.size() : BlockSource::afterLastAscii(bytes);
            census.append(Census::of(bytes.first(cut), preface, offset == end && endsText));
            kept = bytes.size() - cut;
            std::memmove(buffer.data(), buffer.constData() + cut, size_t(kept));
        }
        return true;
    }

    // The census of a large file in regions, each on a core with reads of its own; nothing for a
    // device that is no such file, or where that failed.
    std::optional<Census> censusOfFile(QIODevice &device, qint64 start, const Format &preface,
                                       const std::atomic_bool *stop, qint64 chunkSize)
    {
        auto *const file = qobject_cast<QFileDevice *>(&device);
        const int fd = file ? file->handle() : -1;
        const qint64 size = device.size();
        if (fd < 0 || device.isSequential() || preface.unitSize != 1
            || size - start < 2 * CensusRegionBytes)
            return std::nullopt;
        // Each region ends right after the first ASCII byte from its nominal end on.
        QList<qint64> bounds { start };
        char window[4096];
        // A file of a few regions still gets one for each core.
        const qint64 regionBytes
                = std::clamp<qint64>((size - start) / (2 * QThread::idealThreadCount()),
                                     MinCensusRegionBytes, CensusRegionBytes);
        for (qint64 nominal = start + regionBytes; nominal < size; nominal += regionBytes) {
            const qint64 got = readAt(fd, window, sizeof window, nominal - 1);
            if (got < 0)
                return std::nullopt;
            const char *ascii = std::find_if(window, window + got,
                                             [](char byte) { return uchar(byte) < 0x80; });
            const qint64 bound = nominal + (ascii - window);
            if (ascii != window + got && bound < size)
                bounds.push_back(bound);
        }
        bounds.push_back(size);

        const qsizetype regions = qsizetype(bounds.size()) - 1;
        std::vector<Census> censuses(static_cast<size_t>(regions));
        const int threads = ParallelChunks::waveSize(regions);
        // One for each thread, allocated here: see readLines().
        std::vector<QByteArray> buffers(static_cast<size_t>(threads));
        for (QByteArray &buffer : buffers)
            buffer.reserve(chunkSize);
        // Each thread takes the next region as it is done with one: a thread that loses its core
        // on a busy machine holds up no others.
        std::atomic<qsizetype> next = 0;
        std::atomic_bool failed = false;
        const auto takeRegions = [&](QByteArray &buffer) {
            for (qsizetype k; !failed && (k = next.fetch_add(1)) < regions;) {
                if (!censusOfRange(fd, bounds[k], bounds[k + 1], k + 1 == regions, preface, stop,
                                   chunkSize, buffer, censuses[size_t(k)]))
                    failed = true;
            }
        };
        {
            TaskPool pool(threads - 1);
            TaskPool::Batch batch(pool);
            for (int thread = 1; thread < threads; ++thread)
                batch.start([&takeRegions, &buffers, thread] { takeRegions(buffers[thread]); });
            takeRegions(buffers[0]);
            batch.wait();
        }
        if (failed)
            return std::nullopt;
        Census census;
        for (const Census &region : censuses)
            census.append(region);
        return census;
    }

} // namespace

std::optional<Scan> scan(QIODevice &device, const std::atomic_bool *stop, qint64 chunkSize)
{
    const qint64 origin = device.pos();
    char head[4];
    const qint64 headSize = device.read(head, sizeof head);
    if (headSize < 0)
        return std::nullopt;
    const QByteArrayView headBytes(head, headSize);
    const Format preface = prefaceOf(headBytes);

    Scan result;
    result.start = origin + preface.bomSize;
    if (!device.seek(result.start))
        return std::nullopt;

    if (std::optional<Census> census
        = censusOfFile(device, result.start, preface, stop, qMax(chunkSize, CensusReadBytes))) {
        result.census = *census;
        result.format = decide(headBytes, result.census);
        return result;
    }
    if (stopRequested(stop))
        return std::nullopt;
    // Either line end may end a census block.
    BlockSource source(device, chunkSize, preface, true);
    const BlockThreads threads;
    std::vector<Census> censuses(threads.slots());
    const auto work = [&](QByteArrayView block, qint64, bool atEnd, int slot) {
        censuses[slot] = Census::of(block, preface, atEnd);
    };
    const auto handOver = [&](int slot) {
        result.census.append(censuses[slot]);
        return true;
    };
    if (!runBlocks(source, stop, threads, work, handOver))
        return std::nullopt;
    result.format = decide(headBytes, result.census);
    return result;
}

std::optional<QStringList> readLines(QIODevice &device, const Scan &scan,
                                     const std::atomic_bool *stop, qint64 chunkSize,
                                     qint64 *fallbackLines)
{
    if (!device.seek(scan.start))
        return std::nullopt;
    // Counted first, so that the list of millions is allocated once: growing it would at
    // times need twice its memory.
    QStringList lines;
    lines.reserve(scan.lineCount());
    const Format &format = scan.format;
    BlockSource source(device, chunkSize, format);
    // Allocated here, not on the pool: glibc answers a large request on a thread by first
    // sorting out every small block freed in that thread's heap, and a list freed before this
    // one left millions there.
    const BlockThreads threads;
    std::vector<QStringList> decoded(threads.slots());
    for (QStringList &blockLines : decoded)
        blockLines.reserve(chunkSize / 8);
    // Faulting in the list's pages would take most of the time of the calling thread, which hands
    // every line over. The thread that decodes a block faults in the part of the list as far into
    // it as the block is into the text: the parts follow each other without a gap, and a block's
    // lines land in its part or near it. Once the list has to grow (the text changed since its
    // census), its memory may go at any time: no more of it is faulted in.
    const char *const listStart = reinterpret_cast<const char *>(lines.constData());
    const double listBytes = double(lines.capacity()) * sizeof(QString);
    const qint64 textBytes = scan.census.byteCount();
    std::atomic_bool listGrows = false;
    const auto listPart = [&](qint64 offset) {
        if (offset >= textBytes)
            return listStart + qint64(listBytes);
        return listStart + qint64(double(offset) / double(textBytes) * listBytes);
    };
    // Room for the strings (their text as UTF-16 and some 40 bytes of bookkeeping each) is made
    // on each decoding thread's heap as the blocks come, in proportion to how far into the text
    // they are. Only beyond what an import of this process needed before: the heaps keep that
    // room, and a heap that holds the small free blocks of a list freed since serves new
    // strings faster as it is.
    const double stringBytes = 2.0 * double(textBytes) + 40.0 * double(lines.capacity());
    const double grownBefore = s_stringBytesGrown.load(std::memory_order_relaxed);
    const auto stringPart = [&](qint64 offset) {
        return textBytes > 0 ? double(std::min(offset, textBytes)) / double(textBytes) * stringBytes
                             : 0.0;
    };
    std::atomic<qint64> readInFallback = 0;
    const auto work = [&](QByteArrayView block, qint64 offset, bool atEnd, int slot) {
        if (!listGrows.load(std::memory_order_relaxed))
            MemoryPages::populate(listPart(offset), listPart(offset + block.size()));
        const double grown = std::max(grownBefore, stringPart(offset));
        const double needed = stringPart(offset + block.size());
        if (needed > grown)
            MemoryPages::growThreadHeap(qint64(needed - grown));
        // Filled away from the other slots' lists, which lie next to it: one that grows at every
        // line would keep taking their cache line from the threads that fill them.
        QStringList blockLines = std::move(decoded[slot]);
        blockLines.clear();
        qint64 fallback = 0;
        decodeBlock(block, format, atEnd, blockLines, nullptr, &fallback);
        if (fallback > 0)
            readInFallback.fetch_add(fallback, std::memory_order_relaxed);
        decoded[slot] = std::move(blockLines);
    };
    const auto handOver = [&](int slot) {
        if (lines.size() + decoded[slot].size() > lines.capacity())
            listGrows = true;
        lines.append(std::move(decoded[slot]));
        decoded[slot].clear();
        return true;
    };
    const bool read = runBlocks(source, stop, threads, work, handOver);
    double before = grownBefore;
    while (before < stringBytes
           && !s_stringBytesGrown.compare_exchange_weak(before, stringBytes,
                                                        std::memory_order_relaxed)) { }
    if (!read)
        return std::nullopt;
    if (fallbackLines)
        *fallbackLines = readInFallback.load();
    return lines;
}

std::optional<QStringList> readLines(QIODevice &device, const std::atomic_bool *stop,
                                     qint64 chunkSize)
{
    if (device.isSequential())
        return readSequential(device, stop, qMax<qint64>(4, chunkSize - chunkSize % 4));
    const std::optional<Scan> found = scan(device, stop, chunkSize);
    if (!found)
        return std::nullopt;
    return readLines(device, *found, stop, chunkSize);
}

} // namespace LineReader
