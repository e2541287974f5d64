#include "pipeline.h"

#include "commandline.h"

#include "files/linereader.h"
#include "process/linededup.h"
#include "process/lineprogress.h"
#include "process/parallelchunks.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>

#include <unistd.h>

namespace {

// Bytes read for one block; a block ends at the last line end within them.
constexpr qint64 BlockBytes = 1024 * 1024;

void printError(const QString &message)
{
    std::fprintf(stderr, "vrxnum: %s\n", message.toLocal8Bit().constData());
}

QStringList applyStep(const Step &step, const QStringList &lines)
{
    LineProgress noProgress;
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
        }
        for (qsizetype i = 0; i < m_ordered.size(); ++i) {
            if (m_ordered.at(i).kind == Step::Dedup)
                m_dedups.emplace_back();
        }
    }

    bool hasOrderedPart() const { return !m_ordered.isEmpty(); }
    bool isEmpty() const { return m_parallel.isEmpty() && m_ordered.isEmpty(); }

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

struct Block
{
    QByteArray bytes;
    bool last = false;
    QStringList lines; // after the parallel steps, when an ordered part follows
    QByteArray encoded;
    qint64 linesIn = 0;
    qint64 linesOut = 0;
    QSemaphore done;
};

// STAND-IN until the shared reader and writer pieces land: UTF-8 only.
QStringList decodeBlock(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return LineReader::readLines(buffer).value_or(QStringList());
}

QByteArray encodeLines(const QStringList &lines, bool lf)
{
    QByteArray out;
    for (const QString &line : lines) {
        out += line.toUtf8();
        out += lf ? "\n" : "\r\n";
    }
    return out;
}

qsizetype blockCut(const QByteArray &data, qsizetype searchFrom)
{
    const qsizetype at = data.lastIndexOf('\n');
    return at < searchFrom ? 0 : at + 1;
}
// END STAND-IN

class Input
{
public:
    bool open(const QString &fileName)
    {
        m_name = fileName;
        if (fileName.isEmpty()) {
            m_file.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
        } else {
            if (QFileInfo(fileName).isDir()) {
                m_error = QStringLiteral("cannot read '%1': Is a directory").arg(fileName);
                return false;
            }
            m_file.setFileName(fileName);
            if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                m_error = QStringLiteral("cannot open '%1': %2")
                                  .arg(fileName, m_file.errorString());
                return false;
            }
        }
        m_size = m_file.isSequential() ? -1 : m_file.size();
        return true;
    }

    // Appends up to maxBytes; false on a read error.
    bool readMore(QByteArray &data, qint64 maxBytes, bool &atEnd)
    {
        const qsizetype at = data.size();
        data.resize(at + maxBytes);
        qint64 got;
        do {
            got = m_file.read(data.data() + at, maxBytes);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            data.resize(at);
            m_error = QStringLiteral("cannot read '%1': %2")
                              .arg(displayName(), m_file.errorString());
            return false;
        }
        data.resize(at + got);
        m_bytesRead += got;
        atEnd = got == 0;
        return true;
    }

    QString displayName() const
    {
        return m_name.isEmpty() ? QStringLiteral("(standard input)") : m_name;
    }
    bool isRegularFile() const { return m_size >= 0; }
    qint64 size() const { return m_size; }
    qint64 bytesRead() const { return m_bytesRead; }
    QString error() const { return m_error; }

private:
    QFile m_file;
    QString m_name;
    QString m_error;
    qint64 m_size = -1;
    qint64 m_bytesRead = 0;
};

// Splits the input into blocks that end at a line end, so that each decodes on its own.
class BlockReader
{
public:
    explicit BlockReader(Input &input) : m_input(input) { }

    // The next block; false on a read error. The last block is the rest of the input.
    bool next(QByteArray &block, bool &last)
    {
        for (;;) {
            const qsizetype searchFrom = m_carried.size();
            bool atEnd = false;
            if (!m_input.readMore(m_carried, BlockBytes, atEnd))
                return false;
            if (atEnd) {
                block = std::exchange(m_carried, QByteArray());
                last = true;
                return true;
            }
            // A line longer than a block makes the block grow until its end arrives.
            const qsizetype cut = blockCut(m_carried, searchFrom);
            if (cut > 0) {
                block = m_carried.left(cut);
                m_carried.remove(0, cut);
                last = false;
                return true;
            }
        }
    }

private:
    Input &m_input;
    QByteArray m_carried;
};

class Output
{
public:
    bool open(const QString &fileName)
    {
        m_name = fileName;
        if (fileName.isEmpty())
            return true;
        m_saveFile = std::make_unique<QSaveFile>(fileName);
        m_saveFile->setDirectWriteFallback(false);
        if (!m_saveFile->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            m_error = QStringLiteral("cannot write '%1': %2")
                              .arg(fileName, m_saveFile->errorString());
            return false;
        }
        return true;
    }

    bool write(const QByteArray &bytes)
    {
        if (m_saveFile) {
            if (m_saveFile->write(bytes) == bytes.size())
                return true;
            m_error = QStringLiteral("cannot write '%1': %2")
                              .arg(m_name, m_saveFile->errorString());
            return false;
        }
        const char *data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(STDOUT_FILENO, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                m_error = QStringLiteral("write error: %1")
                                  .arg(QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            data += written;
            left -= written;
        }
        return true;
    }

    bool commit()
    {
        if (!m_saveFile || m_saveFile->commit())
            return true;
        m_error = QStringLiteral("cannot write '%1': %2").arg(m_name, m_saveFile->errorString());
        return false;
    }

    void cancel()
    {
        if (m_saveFile)
            m_saveFile->cancelWriting();
    }

    QString error() const { return m_error; }

private:
    QString m_name;
    QString m_error;
    std::unique_ptr<QSaveFile> m_saveFile;
};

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
        const double seconds = qMax(m_clock.elapsed(), qint64(1)) / 1000.0;
        const int percent = m_totalBytes > 0 ? int(100 * bytesDone / m_totalBytes) : 100;
        std::fprintf(stderr, "\r%3d%%  %lld lines  %.0f lines/s\x1b[K", percent,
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

class Run
{
public:
    explicit Run(const Job &job) : m_job(job), m_chain(job.steps)
    {
        m_pool.setMaxThreadCount(QThread::idealThreadCount());
        m_maxInFlight = m_pool.maxThreadCount() + 2;
    }

    int exec()
    {
        Input input;
        if (!input.open(m_job.input)) {
            printError(input.error());
            return 1;
        }
        if (!m_output.open(m_job.output)) {
            printError(m_output.error());
            return 1;
        }
        ProgressLine progress(!m_job.quiet && input.isRegularFile() && ::isatty(STDERR_FILENO),
                              input.size());

        BlockReader reader(input);
        for (bool last = false; !last;) {
            auto block = std::make_unique<Block>();
            if (!reader.next(block->bytes, last))
                return fail(input.error());
            block->last = last;
            submit(*block);
            m_inFlight.push_back(std::move(block));
            while (qsizetype(m_inFlight.size()) >= m_maxInFlight || (last && !m_inFlight.empty())) {
                if (!consumeOldest())
                    return fail(m_output.error());
                progress.update(input.bytesRead(), m_linesIn);
            }
        }
        if (m_job.count && !m_output.write(QByteArray::number(m_linesOut) + '\n'))
            return fail(m_output.error());
        if (!m_output.commit())
            return fail(m_output.error());
        progress.finish(m_linesIn, m_linesOut);
        return 0;
    }

private:
    void submit(Block &block)
    {
        m_pool.start([this, &block] {
            const ParallelChunks::SerialScope serial;
            QStringList lines = decodeBlock(block.bytes);
            block.bytes = QByteArray();
            block.linesIn = lines.size();
            lines = m_chain.applyParallel(std::move(lines));
            if (m_chain.hasOrderedPart()) {
                block.lines = std::move(lines);
            } else {
                block.linesOut = lines.size();
                if (!m_job.count)
                    block.encoded = encodeLines(lines, m_job.lf);
            }
            block.done.release();
        });
    }

    bool consumeOldest()
    {
        std::unique_ptr<Block> block = std::move(m_inFlight.front());
        m_inFlight.pop_front();
        block->done.acquire();
        m_linesIn += block->linesIn;
        if (m_chain.hasOrderedPart()) {
            const QStringList lines = m_chain.applyOrdered(std::move(block->lines));
            block->linesOut = lines.size();
            if (!m_job.count)
                block->encoded = encodeLines(lines, m_job.lf);
        }
        m_linesOut += block->linesOut;
        return m_job.count || m_output.write(block->encoded);
    }

    int fail(const QString &message)
    {
        // Blocks still being worked on refer to this run: let them end first.
        m_pool.waitForDone();
        m_output.cancel();
        printError(message);
        return 1;
    }

    const Job &m_job;
    Chain m_chain;
    Output m_output;
    QThreadPool m_pool;
    qsizetype m_maxInFlight = 1;
    std::deque<std::unique_ptr<Block>> m_inFlight;
    qint64 m_linesIn = 0;
    qint64 m_linesOut = 0;
};

} // namespace

int runJob(const Job &job)
{
    return Run(job).exec();
}
