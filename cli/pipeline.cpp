#include "pipeline.h"

#include "commandline.h"
#include "filenames.h"
#include "interrupts.h"

#include "common/lineprogress.h"
#include "common/parallelchunks.h"
#include "common/systemmemory.h"
#include "common/taskpool.h"
#include "files/linereader.h"
#include "process/extraction.h"
#include "process/linededup.h"
#include "process/linewriter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes read for one block; a block ends at the last line end within them.
constexpr qint64 BlockBytes = 256 * 1024;

void printError(const QString &message)
{
    std::fprintf(stderr, "vrxnum: %s\n", message.toLocal8Bit().constData());
}

QStringList applyStep(const Step &step, const QStringList &lines)
{
    LineProgress noProgress;
    if (step.kind == Step::NormalizeNum)
        return Extraction::normalizeCellPhones(lines, noProgress).value_or(lines);
    return Operations::run(step.processType, step.params, lines, noProgress).value_or(lines);
}

// The steps up to the first --dedup work on each block on its own, in parallel; from there on
// they see the lines in input order, on one thread.
class Chain
{
public:
    explicit Chain(const QList<Step> &steps)
    {
        bool ordered = false;
        for (const Step &step : steps) {
            ordered = ordered || step.kind == Step::Dedup;
            (ordered ? m_ordered : m_parallel).append(step);
            if (step.kind == Step::Dedup)
                m_dedups.emplace_back();
        }
    }

    bool isEmpty() const { return m_parallel.isEmpty() && m_ordered.isEmpty(); }
    bool hasOrderedPart() const { return !m_ordered.isEmpty(); }

    QStringList applyParallel(QStringList lines) const
    {
        for (const Step &step : m_parallel)
            lines = applyStep(step, lines);
        return lines;
    }

    QStringList applyOrdered(QStringList lines)
    {
        auto dedup = m_dedups.begin();
        for (const Step &step : m_ordered)
            lines = step.kind == Step::Dedup ? (dedup++)->keepFirst(lines) : applyStep(step, lines);
        return lines;
    }

private:
    QList<Step> m_parallel;
    QList<Step> m_ordered;
    std::deque<LineDedup> m_dedups;
};

class Input
{
public:
    bool open(const QByteArray &fileName)
    {
        m_shownName = fileName.isEmpty() ? QStringLiteral("'(standard input)'")
                                         : FileNames::quoted(fileName);
        if (fileName.isEmpty()) {
            m_file.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered);
        } else {
            // By the bytes of the name; and not through QFile's open, which would wait on for a
            // FIFO's writer after an interrupt.
            int fd;
            do {
                fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            } while (fd < 0 && errno == EINTR && !Interrupts::received());
            if (fd < 0) {
                m_error = QStringLiteral("cannot open %1: %2")
                                  .arg(m_shownName, qt_error_string(errno));
                return false;
            }
            // Opening a folder succeeds; only reading it fails.
            struct stat info;
            if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
                ::close(fd);
                return setReadError(qt_error_string(EISDIR));
            }
            m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                        QFileDevice::AutoCloseHandle);
        }
        m_size = m_file.isSequential() ? -1 : m_file.size() - m_file.pos();
        return true;
    }

    // Appends up to maxBytes; false on a read error or an interrupt.
    bool readMore(QByteArray &data, qint64 maxBytes, bool &atEnd)
    {
        // QFile's read would wait on after an interrupt.
        if (!Interrupts::waitReadable(m_file.handle()))
            return setReadError(qt_error_string(EINTR));
        const qsizetype at = data.size();
        data.resize(at + maxBytes);
        qint64 got;
        do {
            got = ::read(m_file.handle(), data.data() + at, size_t(maxBytes));
        } while (got < 0 && errno == EINTR && !Interrupts::received());
        if (got < 0) {
            const int error = errno;
            data.resize(at);
            return setReadError(qt_error_string(error));
        }
        data.resize(at + got);
        m_bytesRead += got;
        atEnd = got == 0;
        return true;
    }

    bool setReadError(const QString &reason)
    {
        m_error = QStringLiteral("cannot read %1: %2").arg(m_shownName, reason);
        return false;
    }

    QFile &device() { return m_file; }
    bool isRandomAccess() const { return m_size >= 0; }
    qint64 size() const { return m_size; }
    qint64 bytesRead() const { return m_bytesRead; }
    QString error() const { return m_error; }

private:
    QFile m_file;
    QString m_shownName;
    QString m_error;
    qint64 m_size = -1;
    qint64 m_bytesRead = 0;
};

// Splits the input into blocks that end at a line end, so that each decodes on its own.
class BlockReader
{
public:
    BlockReader(Input &input, const LineReader::Format &format, QByteArray carried)
        : m_input(input), m_format(format), m_carried(std::move(carried))
    {
    }

    // The next block; false on a read error. The last block is the rest of the input.
    bool next(QByteArray &block, bool &last)
    {
        for (qsizetype window = BlockBytes;;) {
            if (m_carried.size() < window && !m_atEnd) {
                if (!m_input.readMore(m_carried, window - m_carried.size(), m_atEnd))
                    return false;
                continue;
            }
            last = m_atEnd && m_carried.size() <= window;
            const qsizetype cut = last
                    ? m_carried.size()
                    : LineReader::blockEnd(QByteArrayView(m_carried).first(window), m_format);
            if (cut > 0 || last) {
                block = m_carried.left(cut);
                m_carried.remove(0, cut);
                return true;
            }
            // A line longer than a block: the block grows until its end has arrived, as long as
            // the block, its copy and its decoded text fit in the memory left.
            window *= 2;
            const std::optional<qint64> available = SystemMemory::available();
            if (available && 4 * qint64(window) > *available + m_carried.size())
                return m_input.setReadError(
                        QStringLiteral("a line is longer than the memory available"));
        }
    }

private:
    Input &m_input;
    const LineReader::Format &m_format;
    QByteArray m_carried;
    bool m_atEnd = false;
};

// The encoding and line ends of a stream, decided from its first bytes, which are handed back
// to be read as the first block.
std::optional<LineReader::Format> decideFromHead(Input &input, const QByteArray &forcedEncoding,
                                                 QByteArray &head)
{
    bool atEnd = false;
    while (!atEnd && head.size() < StreamDecisionBytes) {
        if (!input.readMore(head, BlockBytes, atEnd))
            return std::nullopt;
    }
    const LineReader::Format preface = LineReader::prefaceOf(head, forcedEncoding);
    QByteArrayView counted
            = QByteArrayView(head).sliced(qMin<qsizetype>(preface.bomSize, head.size()));
    if (!atEnd) {
        // A census block ends after a line end of either kind.
        LineReader::Format lineFeeds = preface;
        LineReader::Format carriageReturns = preface;
        lineFeeds.lineEnd = u'\n';
        carriageReturns.lineEnd = u'\r';
        counted.truncate(qMax(LineReader::blockEnd(counted, lineFeeds),
                              LineReader::blockEnd(counted, carriageReturns)));
    }
    const LineReader::Census census = LineReader::Census::of(counted, preface, atEnd);
    LineReader::Format format = LineReader::decide(head, census, forcedEncoding);
    head.remove(0, qMin<qsizetype>(format.bomSize, head.size()));
    return format;
}

// One line on standard error, rewritten in place, while a regular file is read on a terminal.
class ProgressLine
{
public:
    ProgressLine(bool enabled, qint64 totalBytes) : m_enabled(enabled), m_totalBytes(totalBytes)
    {
        m_clock.start();
    }

    void update(qint64 bytesDone, qint64 linesIn)
    {
        if (!m_enabled || m_clock.elapsed() < m_lastShown + 200)
            return;
        m_lastShown = m_clock.elapsed();
        const double seconds = qMax<qint64>(m_clock.elapsed(), 1) / 1000.0;
        const int percent = m_totalBytes > 0 ? int(100 * bytesDone / m_totalBytes) : 100;
        std::fprintf(stderr, "\r%3d%%  %lld lines  %.0f lines/s\x1b[K", qMin(percent, 100),
                     static_cast<long long>(linesIn), linesIn / seconds);
        std::fflush(stderr);
        m_shown = true;
    }

    void finish(qint64 linesIn, qint64 linesOut)
    {
        if (!m_enabled)
            return;
        if (m_shown)
            std::fputs("\r\x1b[K", stderr);
        std::fprintf(stderr, "%lld lines in, %lld lines out, %.2f s\n",
                     static_cast<long long>(linesIn), static_cast<long long>(linesOut),
                     m_clock.elapsed() / 1000.0);
    }

private:
    const bool m_enabled;
    const qint64 m_totalBytes;
    QElapsedTimer m_clock;
    qint64 m_lastShown = 0;
    bool m_shown = false;
};

bool readerHasGone(int fd)
{
    pollfd poller { fd, POLLOUT, 0 };
    return ::poll(&poller, 1, 0) == 1 && (poller.revents & POLLERR);
}

bool sigpipeIsDefault()
{
    struct sigaction action = {};
    return sigaction(SIGPIPE, nullptr, &action) == 0 && action.sa_handler == SIG_DFL;
}

class Run
{
public:
    explicit Run(const Job &job)
        : m_job(job), m_chain(job.steps),
          m_writer(LineWriter::Options { QStringConverter::System, !job.lf && !job.count,
                                         LineWriter::AnyFile })
    {
        m_maxInFlight = m_pool.maxThreadCount() + 2;
    }

    int exec()
    {
        if (!m_input.open(m_job.input))
            return fail(m_input.error());
        if (!openOutput())
            return fail(outputError());

        QByteArray head;
        std::optional<LineReader::Format> format;
        if (m_input.isRandomAccess() && m_job.encoding.isEmpty()) {
            // A file is looked at whole, as the form's import does.
            const std::optional<LineReader::Scan> scan = LineReader::scan(m_input.device());
            if (!scan || !m_input.device().seek(scan->start)) {
                m_input.setReadError(m_input.device().errorString());
                return fail(m_input.error());
            }
            if (countsOnly())
                return finishCount(scan->lineCount());
            format = scan->format;
        } else {
            format = decideFromHead(m_input, m_job.encoding, head);
            if (!format)
                return fail(m_input.error());
        }
        m_format = *format;

        ProgressLine progress(!m_job.quiet && m_input.isRandomAccess() && ::isatty(STDERR_FILENO),
                              m_input.size());
        BlockReader reader(m_input, m_format, std::move(head));
        for (bool last = false; !last;) {
            if (Interrupts::received())
                return interrupted();
            auto block = std::make_unique<Block>(m_pool);
            if (!reader.next(block->bytes, last))
                return fail(m_input.error());
            block->last = last;
            submit(*block);
            m_inFlight.push_back(std::move(block));
            while (qsizetype(m_inFlight.size()) >= m_maxInFlight || (last && !m_inFlight.empty())) {
                if (!consumeOldest())
                    return failOutput();
                progress.update(m_input.bytesRead(), m_linesIn);
            }
        }
        if (Interrupts::received())
            return interrupted();
        if (m_job.count)
            return finishCount(m_linesOut);
        if (!m_writer.commit())
            return failOutput();
        progress.finish(m_linesIn, m_linesOut);
        return 0;
    }

private:
    struct Block
    {
        explicit Block(TaskPool &pool) : work(pool) { }

        QByteArray bytes;
        bool last = false;
        QStringList lines;
        QByteArray encoded; // the lines as written, when no step must see them in order
        bool encodable = true;
        qint64 linesIn = 0;
        qint64 linesOut = 0;
        TaskPool::Batch work;
    };

    // Without a step, counting needs no decoding.
    bool countsOnly() const { return m_chain.isEmpty() && m_job.count; }

    bool openOutput()
    {
        if (m_job.output.isEmpty())
            return m_standardOutput.open(STDOUT_FILENO,
                                         QIODevice::WriteOnly | QIODevice::Unbuffered)
                    && m_writer.open(&m_standardOutput);
        return m_writer.open(m_job.output);
    }

    void submit(Block &block)
    {
        block.work.start([this, &block] {
            // The operations' own threads would only compete with the other blocks.
            const ParallelChunks::SerialScope serial;
            if (countsOnly()) {
                block.linesIn = LineReader::Census::of(block.bytes, m_format, block.last)
                                        .lines(m_format.lineEnd)
                                        .count;
            } else {
                LineReader::decodeBlock(block.bytes, m_format, block.last, block.lines);
                block.linesIn = block.lines.size();
                block.lines = m_chain.applyParallel(std::move(block.lines));
                block.linesOut = block.lines.size();
                if (!m_chain.hasOrderedPart() && !m_job.count) {
                    block.encoded = m_writer.encode(block.lines, &block.encodable);
                    block.lines = QStringList();
                }
            }
            block.bytes = QByteArray();
        });
    }

    bool consumeOldest()
    {
        const std::unique_ptr<Block> block = std::move(m_inFlight.front());
        m_inFlight.pop_front();
        block->work.wait();
        m_linesIn += block->linesIn;
        if (countsOnly()) {
            m_linesOut += block->linesIn;
            return true;
        }
        if (!m_chain.hasOrderedPart()) {
            m_linesOut += block->linesOut;
            if (m_job.count)
                return true;
            if (!block->encodable) {
                m_unencodable = true;
                return false;
            }
            return m_writer.writeEncoded(std::move(block->encoded)) == LineWriter::Written;
        }
        const QStringList lines = m_chain.applyOrdered(std::move(block->lines));
        m_linesOut += lines.size();
        if (m_job.count)
            return true;
        switch (m_writer.write(lines)) {
        case LineWriter::Written:
            return true;
        case LineWriter::Unencodable:
            m_unencodable = true;
            return false;
        case LineWriter::Stopped:
        case LineWriter::Failed:
            return false;
        }
        return false;
    }

    int finishCount(qint64 count)
    {
        if (m_writer.write({ QString::number(count) }) != LineWriter::Written || !m_writer.commit())
            return failOutput();
        return 0;
    }

    QString outputError() const
    {
        const QString reason = m_unencodable
                ? QStringLiteral("a line holds a character that the local code page lacks")
                : m_writer.errorString();
        if (m_job.output.isEmpty())
            return QStringLiteral("write error: %1").arg(reason);
        return QStringLiteral("cannot write %1: %2").arg(FileNames::quoted(m_job.output), reason);
    }

    int failOutput()
    {
        // As other tools do, a reader that left early ends the program quietly.
        if (m_job.output.isEmpty() && readerHasGone(STDOUT_FILENO) && sigpipeIsDefault()) {
            finishWork();
            std::signal(SIGPIPE, SIG_DFL);
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
            std::raise(SIGPIPE);
        }
        return fail(outputError());
    }

    int fail(const QString &message)
    {
        // What an interrupt made fail is no failure of its own.
        if (Interrupts::received())
            return interrupted();
        finishWork();
        m_writer.cancel();
        printError(message);
        return 1;
    }

    int interrupted()
    {
        finishWork();
        m_writer.cancel();
        Interrupts::endProcess();
    }

    // Blocks still being worked on refer to this run: let them end first.
    void finishWork() { m_inFlight.clear(); }

    const Job &m_job;
    Chain m_chain;
    Input m_input;
    QFile m_standardOutput;
    LineWriter m_writer;
    LineReader::Format m_format;
    TaskPool m_pool { QThread::idealThreadCount() };
    qsizetype m_maxInFlight = 1;
    std::deque<std::unique_ptr<Block>> m_inFlight;
    qint64 m_linesIn = 0;
    qint64 m_linesOut = 0;
    bool m_unencodable = false;
};

} // namespace

int runJob(const Job &job)
{
    // A file being replaced is left as it was when the user interrupts; the temporary file goes.
    if (!job.output.isEmpty())
        Interrupts::install();
    return Run(job).exec();
}
