#include "linesetfile.h"

#include "common/lineprogress.h"
#include "common/parallelchunks.h"
#include "files/blocksource.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <limits>
#include <vector>

namespace {

// Read at a time from a pipe.
constexpr qint64 SequentialReadBytes = 1024 * 1024;

bool stopRequested(const std::atomic_bool *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

struct Block
{
    QByteArray bytes;
    bool last = false;
    QStringList lines;
    std::vector<size_t> hashes;
    qint64 linesIn = 0;
    qint64 invalidLines = 0;
    qint64 fallbackLines = 0;
};

LineSetFile::Result ended(LineSetFile::Result result, LineSetFile::Result::Status status,
                          const QString &reason = {})
{
    result.status = status;
    result.reason = reason;
    return result;
}

// The census that scan() takes, in the units of an encoding forced on the text, which may not
// be those its first bytes suggest.
std::optional<LineReader::Census> censusOf(QIODevice &device, const LineReader::Format &preface,
                                           const std::atomic_bool *stop)
{
    LineReader::Census census;
    BlockSource source(device, LineReader::DefaultChunkSize, preface, true);
    QByteArray block;
    for (bool last = false; !last;) {
        if (stopRequested(stop))
            return std::nullopt;
        if (!source.next(block, last))
            break;
        census.append(LineReader::Census::of(block, preface, last));
    }
    if (source.failed())
        return std::nullopt;
    return census;
}

} // namespace

namespace LineSetFile {

Result load(QIODevice &device, LineSet &set, LineProgress &progress, const Options &options)
{
    using Status = Result::Status;
    const std::atomic_bool *stop = progress.stopFlag();
    Result result;

    // A pipe cannot be read twice, and its encoding may be known only at its end.
    QByteArray whole;
    QBuffer buffer(&whole);
    QIODevice *source = &device;
    if (device.isSequential()) {
        for (;;) {
            if (stopRequested(stop))
                return ended(result, Status::Stopped);
            const qsizetype at = whole.size();
            whole.resize(at + SequentialReadBytes);
            const qint64 got = device.read(whole.data() + at, SequentialReadBytes);
            if (got < 0)
                return ended(result, Status::ReadFailed, device.errorString());
            whole.resize(at + got);
            if (got == 0 && !device.waitForReadyRead(-1))
                break;
        }
        buffer.open(QIODevice::ReadOnly);
        source = &buffer;
    }

    // A spreadsheet read as text would be lines that never match: nothing is held against it.
    if (options.encoding.isEmpty()) {
        result.kind = FileKind::of(source->peek(FileKind::HeadSize));
        if (result.kind != FileKind::Text)
            return ended(result, Status::NotText);
    }

    qint64 start = 0;
    qint64 expectedLines = 0;
    if (options.encoding.isEmpty()) {
        const std::optional<LineReader::Scan> scan = LineReader::scan(*source, stop);
        if (stopRequested(stop))
            return ended(result, Status::Stopped);
        if (!scan)
            return ended(result, Status::ReadFailed, source->errorString());
        result.format = scan->format;
        start = scan->start;
        expectedLines = scan->lineCount();
    } else {
        const qint64 origin = source->pos();
        const QByteArray head = source->peek(4);
        const LineReader::Format preface = LineReader::prefaceOf(head, options.encoding);
        start = origin + preface.bomSize;
        std::optional<LineReader::Census> census;
        if (source->seek(start))
            census = censusOf(*source, preface, stop);
        if (stopRequested(stop))
            return ended(result, Status::Stopped);
        if (!census)
            return ended(result, Status::ReadFailed, source->errorString());
        result.format = LineReader::decide(head, *census, options.encoding);
        start = origin + result.format.bomSize;
        expectedLines = census->lines(result.format.lineEnd).count;
    }
    if (!source->seek(start))
        return ended(result, Status::ReadFailed, source->errorString());

    const LineReader::Format format = result.format;
    BlockSource blocks(*source, LineReader::DefaultChunkSize, format);
    blocks.setMemoryCheck(true);
    const int wave = ParallelChunks::waveSize(QThread::idealThreadCount());
    std::vector<Block> slots(2 * size_t(wave));
    bool stopped = false;
    int reported = 0;
    progress.start(int(qMin<qint64>(expectedLines, std::numeric_limits<int>::max())));
    const auto fill = [&](int slot) {
        if (stopRequested(stop)) {
            stopped = true;
            return false;
        }
        Block &block = slots[size_t(slot)];
        return blocks.next(block.bytes, block.last);
    };
    const auto work = [&](int slot) {
        // The transform's own threads would only compete with the other blocks.
        const ParallelChunks::SerialScope serial;
        Block &block = slots[size_t(slot)];
        block.invalidLines = 0;
        block.fallbackLines = 0;
        LineReader::decodeBlock(block.bytes, format, block.last, block.lines, &block.invalidLines,
                                &block.fallbackLines);
        block.bytes = QByteArray();
        block.linesIn = block.lines.size();
        if (options.transform)
            block.lines = options.transform(std::move(block.lines));
        block.hashes.resize(size_t(block.lines.size()));
        for (qsizetype i = 0; i < block.lines.size(); ++i)
            block.hashes[size_t(i)] = set.hashOf(block.lines.at(i));
    };
    const auto handOver = [&](int slot) {
        Block &block = slots[size_t(slot)];
        for (qsizetype i = 0; i < block.lines.size(); ++i)
            set.insert(block.lines.at(i), block.hashes[size_t(i)]);
        block.lines = QStringList();
        result.lineCount += block.linesIn;
        result.invalidLines += block.invalidLines;
        result.fallbackLines += block.fallbackLines;
        for (qint64 i = 0; i < block.linesIn && reported < std::numeric_limits<int>::max(); ++i) {
            if (!progress.lineDone(reported++)) {
                stopped = true;
                return false;
            }
        }
        return true;
    };
    ParallelChunks::runStream(wave, fill, work, handOver);
    if (stopped)
        return ended(result, Status::Stopped);
    if (blocks.lineTooLong())
        return ended(result, Status::ReadFailed, qt_error_string(ENOMEM));
    if (blocks.failed())
        return ended(result, Status::ReadFailed, source->errorString());
    return result;
}

Result load(const QString &fileName, LineSet &set, LineProgress &progress, const Options &options)
{
    // Opening a FIFO waits for a writer, and a device may never end.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile()) {
        Result result;
        result.status = Result::NotRegularFile;
        return result;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        Result result;
        result.status = Result::OpenFailed;
        result.reason = file.errorString();
        return result;
    }
    return load(file, set, progress, options);
}

} // namespace LineSetFile
