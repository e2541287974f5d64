#include "pipeline.h"

#include "chain.h"
#include "classifiedoutput.h"
#include "commandline.h"
#include "donesignal.h"
#include "filenames.h"
#include "input.h"
#include "inputchecks.h"
#include "interrupts.h"
#include "lineendcount.h"
#include "linesets.h"
#include "localtext.h"
#include "progressline.h"
#include "stats.h"
#include "streamformat.h"

#include "common/lineprogress.h"
#include "common/parallelchunks.h"
#include "common/taskpool.h"
#include "files/blocksource.h"
#include "files/filekind.h"
#include "files/linereader.h"
#include "process/linewriter.h"
#include "process/numberingplan.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <sys/stat.h>

#ifdef Q_OS_WIN
#include "windowstext.h"

#include <qt_windows.h>

#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

// The writer's facts in the tool's words.
QString writerReason(const LineWriter &writer)
{
    switch (writer.error()) {
    case LineWriter::NotRegularFile:
        return QCoreApplication::translate("vrxnum", "“%1” is not a regular file")
                .arg(writer.errorPath());
    case LineWriter::CannotCreateFile:
        return QCoreApplication::translate("vrxnum", "Cannot create a file in the folder “%1”: %2")
                .arg(writer.errorPath(), writer.systemError());
    case LineWriter::NoError:
    case LineWriter::SystemError:
        break;
    }
    return writer.systemError();
}

// A line at least this long is worked on in pieces of about this size, on every core, where the
// first step takes lines apart into matches that the cuts cannot touch: its matches are no
// longer held all at once, nor its whole text.
constexpr qsizetype PieceBytes = 1024 * 1024;

// A block's output is written in buffers of about this size: each one is a write of its own, and
// a larger buffer would stay longer, half empty, in the heap of the thread that filled it.
constexpr qsizetype OutputBytes = 256 * 1024;

// Threads that work on blocks: beyond them the reading thread, which hands out and writes every
// block, keeps no more busy, while each one would hold its lines and their output.
constexpr int MaxWorkers = 16;

// The bytes of the blocks in flight, as read and as they are likely to be written, beyond which
// the reading thread writes the oldest before it reads on: a replacement that makes lines many
// times longer is held in fewer blocks.
constexpr qint64 InFlightBytes = 8 * 1024 * 1024;

// A block's lines are decoded, worked on and encoded this many bytes at a time.
constexpr qsizetype SliceBytes = 8 * 1024;

// Bytes read at a time when only the line ends are counted: large reads, one buffer for all.
constexpr qint64 CountBytes = 1024 * 1024;
// A file at least this large is counted by two threads, a half each: one thread alone reads
// from the page cache more slowly than the memory allows.
constexpr qint64 SplitCountBytes = 64 * 1024 * 1024;

#ifdef Q_OS_WIN

// A write of nothing tells whether a pipe's reader is still there.
bool readerHasGone(int fd)
{
    const auto handle = HANDLE(_get_osfhandle(fd));
    DWORD written = 0;
    if (GetFileType(handle) != FILE_TYPE_PIPE || WriteFile(handle, "", 0, &written, nullptr))
        return false;
    const DWORD error = GetLastError();
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE;
}

#else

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

#endif

LineWriter::Options writerOptions(const Job &job)
{
    const bool crLf = job.crlf && !job.count;
#ifdef Q_OS_WIN
    // A console is written as text, in UTF-8 through its device; a file or a pipe in the code
    // page LocalText names, through the system's own conversion.
    const bool console = job.output.isEmpty() && WindowsText::isConsole(StandardOutput);
    return { QStringConverter::Utf8, crLf, LineWriter::AnyFile,
             console ? QByteArray() : LocalText::encodingName() };
#else
    return { QStringConverter::System, crLf, LineWriter::AnyFile, LocalText::encodingName() };
#endif
}

class Run
{
public:
    explicit Run(const Job &job) : m_job(job), m_chain(job.steps), m_writer(writerOptions(job))
    {
        m_maxInFlight = m_pool.maxThreadCount() + 2;
        // Its fields encoded once, rather than a new line made and encoded for every number.
        if (const Operation *classify = m_chain.finalClassify();
            classify && !job.count && !job.stats)
            m_classified.emplace(m_writer,
                                 classify->text == u"en" ? NumberingPlan::Names::English
                                                         : NumberingPlan::Names::Chinese);
    }

    int exec()
    {
        if (!openOutput())
            return fail(outputError());
        // As other tools do: never on a terminal that shows the output too.
        const bool outputOnTerminal
                = m_job.output.isEmpty() && LocalText::isTerminal(StandardOutput);
        m_progress.start(!m_job.quiet && !outputOnTerminal && LocalText::isTerminal(2),
                         totalSize(m_job.inputs));

        // As cat and grep do, an input that cannot be read is reported and the others are read.
        bool inputFailed = false;
        for (const QByteArray &name : m_job.inputs) {
            QString error;
            QStringList warnings;
            const Outcome outcome = readInput(name, error, warnings);
            if (!m_notes.isEmpty() && outcome != Outcome::Interrupted) {
                m_progress.clear();
                for (const QString &note : std::as_const(m_notes))
                    LocalText::printError(
                            QCoreApplication::translate("vrxnum", "note: %1").arg(note));
            }
            m_notes.clear();
            if (!warnings.isEmpty() && outcome != Outcome::Interrupted) {
                m_progress.clear();
                for (const QString &warning : std::as_const(warnings))
                    LocalText::printError(
                            m_job.strict ? warning
                                         : QCoreApplication::translate("vrxnum", "warning: %1")
                                                   .arg(warning));
                inputFailed = inputFailed || m_job.strict;
            }
            switch (outcome) {
            case Outcome::Read:
                break;
            case Outcome::InputFailed:
                if (Interrupts::received())
                    return interrupted();
                m_progress.clear();
                LocalText::printError(error);
                inputFailed = true;
                break;
            case Outcome::OutputFailed:
                return failOutput();
            case Outcome::Interrupted:
                return interrupted();
            }
        }
        if (Interrupts::received())
            return interrupted();
        // A file is replaced only by the result of every input.
        if (inputFailed && !m_job.output.isEmpty()) {
            finishWork();
            m_writer.cancel();
            return 1;
        }
        if (m_job.count)
            return finishCount(m_linesOut) == 0 && !inputFailed ? 0 : 1;
        if (m_job.stats)
            return finishStats() == 0 && !inputFailed ? 0 : 1;
        if (!m_writer.commit())
            return failOutput();
        m_progress.finish(m_linesIn, m_linesOut);
        return inputFailed ? 1 : 0;
    }

private:
    enum class Outcome { Read, InputFailed, OutputFailed, Interrupted };

    // The bytes of all inputs, or -1 when one of them is no regular file.
    static qint64 totalSize(const QList<QByteArray> &inputs)
    {
        qint64 total = 0;
        for (const QByteArray &name : inputs) {
#ifdef Q_OS_WIN
            struct _stat64 info;
            const int result = name.isEmpty()
                    ? _fstat64(StandardInput, &info)
                    : _wstat64(WindowsText::wide(WindowsText::wideName(name)), &info);
#else
            struct stat info;
            const int result = name.isEmpty() ? ::fstat(STDIN_FILENO, &info)
                                              : ::stat(name.constData(), &info);
#endif
            if (result != 0 || !S_ISREG(info.st_mode))
                return -1;
            total += info.st_size;
        }
        return total;
    }

    // Reads one input to its end, its encoding and line ends decided from its own bytes, and
    // hands its lines on. Its blocks are all consumed before the next input begins.
    Outcome readInput(const QByteArray &name, QString &error, QStringList &warnings)
    {
        Input input;
        if (!input.open(name)) {
            error = input.error();
            return Outcome::InputFailed;
        }
        if (countsOnly())
            return countInput(input, error, warnings);
        m_invalidLines = 0;
        m_fallbackLines = 0;
        QByteArray head;
        QByteArray firstBytes;
        std::optional<LineReader::Format> format;
        if (input.isRandomAccess() && m_job.encoding.isEmpty()) {
            // A file is looked at whole, as the form's import does.
            const qint64 begin = input.device().pos();
            firstBytes.resize(qMax(Utf16ProbeBytes, FileKind::HeadSize));
            const qint64 got
                    = readAt(input.device().handle(), firstBytes.data(), firstBytes.size(), begin);
            firstBytes.resize(qMax<qint64>(got, 0));
            error = notTextReason(input.shownName(), firstBytes, m_job.encoding);
            if (!error.isEmpty())
                return Outcome::InputFailed;
            const std::optional<LineReader::Scan> scan
                    = LineReader::scan(input.device(), Interrupts::stopFlag());
            if (!scan || !input.device().seek(scan->start)) {
                input.setReadError(input.device().errorString());
                error = input.error();
                return Outcome::InputFailed;
            }
            firstBytes.truncate(Utf16ProbeBytes);
            format = scan->format;
        } else {
            format = decideFromHead(input, m_job.encoding, head);
            if (!format) {
                error = input.error();
                return Outcome::InputFailed;
            }
            // The head has lost its byte-order mark, which made it text.
            if (format->bomSize == 0)
                error = notTextReason(input.shownName(), head, m_job.encoding);
            if (!error.isEmpty())
                return Outcome::InputFailed;
            firstBytes = head.left(Utf16ProbeBytes);
        }
        m_format = *format;
        if (const QString warning = utf16Warning(input.shownName(), m_format, firstBytes);
            !warning.isEmpty())
            warnings << warning;

        const bool cutsLongLines = m_chain.cutsLongLines() && LineReader::canCutLines(m_format);
        const auto queueBlock = [&](std::unique_ptr<Block> block, bool last) {
            block->text = block->bytes;
            block->last = last;
            return cutsLongLines && block->bytes.size() > PieceBytes
                    ? queueWithLongLines(std::move(block), input)
                    : queue(std::move(block), input);
        };

        // The whole lines read to decide go on at once: the source would hold the last of them
        // back until more input came.
        const qsizetype wholeLines = BlockSource::lastLineEnd(
                head, 0, m_format.unitSize, BlockSource::isBigEndian(m_format), m_format.lineEnd);
        if (wholeLines > 0) {
            BlockSource decided([](char *, qint64) { return qint64(0); }, BlockBytes, m_format,
                                false, head.first(wholeLines));
            head.remove(0, wholeLines);
            for (;;) {
                auto block = std::make_unique<Block>(m_pool, m_format);
                bool last = false;
                if (!decided.next(block->bytes, last))
                    break;
                if (!queueBlock(std::move(block), false))
                    return Outcome::OutputFailed;
            }
        }

        bool outputFailed = false;
        BlockSource source(
                [this, &input, &outputFailed](char *data, qint64 maxBytes) -> qint64 {
                    // What came before the input paused is written before waiting for more.
                    if (!m_job.count && !input.readyNow() && !writeWhileIdle(input)) {
                        outputFailed = true;
                        return -1;
                    }
                    return input.read(data, maxBytes);
                },
                BlockBytes, m_format, false, std::move(head));
        source.setMemoryCheck(true);
        Outcome outcome = Outcome::Read;
        for (bool done = false; !done;) {
            if (Interrupts::received())
                return Outcome::Interrupted;
            auto block = std::make_unique<Block>(m_pool, m_format);
            bool last = false;
            const bool got = source.next(block->bytes, last);
            if (outputFailed)
                return Outcome::OutputFailed;
            if (!got && source.lineTooLong()) {
                input.setReadError(QCoreApplication::translate(
                        "vrxnum", "a line is longer than the memory available"));
            }
            if (!got && (source.failed() || source.lineTooLong())) {
                // What was read before stays in the output, as with cat.
                error = input.error();
                outcome = Outcome::InputFailed;
            }
            done = !got || last;
            if (got && !queueBlock(std::move(block), last))
                return Outcome::OutputFailed;
        }
        while (!m_inFlight.empty()) {
            if (!consumeOldest())
                return Outcome::OutputFailed;
            m_progress.update(m_bytesBefore + input.bytesRead(), m_linesIn);
        }
        m_bytesBefore += input.bytesRead();
        // Said, but no warning: these lines were read as the input's other lines are.
        if (m_fallbackLines > 0)
            m_notes << fallbackLinesNote(input.shownName(), m_format, m_fallbackLines);
        if (m_invalidLines > 0)
            warnings << invalidLinesWarning(input.shownName(), m_format, m_invalidLines);
        return outcome;
    }

    struct Block
    {
        Block(TaskPool &pool, const LineReader::Format &format) : format(format), work(pool) { }

        QByteArray bytes; // may be shared with the other parts of one block
        QByteArrayView text; // what to decode, within bytes
        LineReader::Format format;
        bool last = false;
        // A piece of a long line, each taken as a line of its own; the last one ends the line.
        bool piece = false;
        bool endsLine = true;
        QStringList lines;
        // The lines as written, when no step must see them in order, in buffers of at most
        // OutputBytes unless one slice's lines take more.
        std::vector<QByteArray> encoded;
        // Empty buffers for encoded, from the reading thread's heap: the bytes that wait to be
        // written are then bounded in one heap, rather than in the heap of every thread that
        // once held some.
        std::vector<QByteArray> spare;
        qsizetype textBytes = 0; // of text, as the block was submitted
        bool encodable = true;
        qint64 linesIn = 0;
        qint64 linesOut = 0;
        qint64 invalidLines = 0;
        qint64 fallbackLines = 0; // valid UTF-8, read in the fallback encoding
        NumberingPlan::Tally tally; // for --stats
        std::atomic_bool done = false; // the work has ended; wait() tells how
        TaskPool::Batch work;
    };

    // Without a step, counting needs no decoding; what it would lose cannot matter then, unless
    // --strict asks for it.
    bool countsOnly() const
    {
        return m_chain.isEmpty() && m_job.count && !m_job.strict;
    }

    // Counts the lines of an input from its byte-order mark and its line ends alone, in large
    // reads into one buffer, so that no line's length matters.
    Outcome countInput(Input &input, QString &error, QStringList &warnings)
    {
        if (m_countBuffer.isEmpty())
            m_countBuffer.resize(CountBytes);
        char *const buffer = m_countBuffer.data();
        // Enough of the start for the byte-order mark and the look for UTF-16 without one.
        qsizetype size = 0;
        bool atEnd = false;
        while (!atEnd && size < Utf16ProbeBytes) {
            const qint64 got = input.read(buffer + size, CountBytes - size);
            if (got < 0) {
                error = input.error();
                return Outcome::InputFailed;
            }
            atEnd = got == 0;
            size += got;
        }
        const QByteArrayView start(buffer, size);
        error = notTextReason(input.shownName(), start, m_job.encoding);
        if (!error.isEmpty())
            return Outcome::InputFailed;
        const LineReader::Format preface = LineReader::prefaceOf(start, m_job.encoding);
        if (const QString warning
            = utf16Warning(input.shownName(), preface, start.first(qMin(size, Utf16ProbeBytes)));
            !warning.isEmpty())
            warnings << warning;

        LineEndCount count(preface);
        const char *data = buffer + qMin<qsizetype>(preface.bomSize, size);
        size -= data - buffer;

        // The second half of a large file, from a whole unit on, on a thread of its own.
        const qint64 textStart = qMin<qint64>(preface.bomSize, input.size());
        qint64 half = -1;
        if (!atEnd && input.isRandomAccess() && input.size() >= SplitCountBytes) {
            half = textStart + (input.size() - textStart) / 2;
            half -= (half - textStart) % preface.unitSize;
        }
        LineEndCount secondHalf(preface);
        int secondHalfError = 0;
        TaskPool::Batch secondHalfWork(m_pool);
        if (half > 0) {
            // Standard input may have been opened further on in the file.
#ifdef Q_OS_WIN
            const qint64 origin
                    = _lseeki64(input.device().handle(), 0, SEEK_CUR) - input.bytesRead();
#else
            const qint64 origin = ::lseek(input.device().handle(), 0, SEEK_CUR) - input.bytesRead();
#endif
            secondHalfWork.start([&input, &secondHalf, &secondHalfError, at = origin + half] {
                QByteArray bytes(CountBytes, Qt::Uninitialized);
                for (qint64 offset = at; !Interrupts::received();) {
                    const qint64 got
                            = readAt(input.device().handle(), bytes.data(), bytes.size(), offset);
                    if (got < 0 && errno == EINTR)
                        continue;
                    if (got < 0)
                        secondHalfError = errno;
                    if (got <= 0)
                        return;
                    // Reads from a regular file end short only at its end.
                    secondHalf.add(QByteArrayView(bytes.data(), got));
                    offset += got;
                }
                secondHalfError = EINTR;
            });
        }

        Outcome outcome = Outcome::Read;
        for (;;) {
            // A unit cut by a read waits for the rest of it.
            const qsizetype whole = atEnd ? size : size - size % preface.unitSize;
            count.add(QByteArrayView(data, whole));
            if (atEnd)
                break;
            const qsizetype rest = size - whole;
            std::memmove(buffer, data + whole, size_t(rest));
            m_progress.update(m_bytesBefore + input.bytesRead(), m_linesIn + count.lines());
            const qint64 toRead = half > 0 ? qMin(CountBytes - rest, half - input.bytesRead())
                                           : CountBytes - rest;
            const qint64 got = toRead > 0 ? input.read(buffer + rest, toRead) : 0;
            if (got < 0) {
                // What was read before is counted, as cat would have written it.
                error = input.error();
                outcome = Outcome::InputFailed;
                break;
            }
            atEnd = got == 0;
            data = buffer;
            size = rest + got;
        }
        if (half > 0) {
            secondHalfWork.wait();
            if (outcome == Outcome::Read && secondHalfError != 0) {
                input.setReadError(LocalText::errorText(secondHalfError));
                error = input.error();
                outcome = Outcome::InputFailed;
            }
            if (outcome == Outcome::Read)
                count.append(secondHalf);
        }
        m_linesIn += count.lines();
        m_linesOut += count.lines();
        m_bytesBefore += half > 0 ? input.size() : input.bytesRead();
        return outcome;
    }

    bool openOutput()
    {
#ifdef Q_OS_WIN
        if (m_job.output.isEmpty() && WindowsText::isConsole(StandardOutput)) {
            m_console = std::make_unique<WindowsText::ConsoleDevice>(StandardOutput);
            return m_console->open(QIODevice::WriteOnly | QIODevice::Unbuffered)
                    && m_writer.open(m_console.get());
        }
        if (!m_job.output.isEmpty())
            return m_writer.open(WindowsText::wideName(m_job.output));
#endif
        if (m_job.output.isEmpty())
            return m_standardOutput.open(StandardOutput,
                                         QIODevice::WriteOnly | QIODevice::Unbuffered)
                    && m_writer.open(&m_standardOutput);
        return m_writer.open(m_job.output);
    }

    bool writesEncoded() const
    {
        return !m_chain.hasOrderedPart() && !m_job.count && !m_job.stats;
    }

    void submit(Block &block)
    {
        block.textBytes = block.text.size();
        if (!block.piece && writesEncoded())
            reserveOutput(block);
        block.work.start([this, &block] {
            // Also where the work throws: the reader may be waiting for this block.
            const auto signalDone = qScopeGuard([this, &block] {
                block.done.store(true, std::memory_order_release);
                if (m_doneSignal.isValid())
                    m_doneSignal.post();
            });
            // The operations' own threads would only compete with the other blocks.
            const ParallelChunks::SerialScope serial;
            // Slice by slice: a thread's heap keeps what its largest slice took, and only the
            // bytes and what is written stay for the whole block.
            QByteArrayView rest = block.text;
            do {
                const QByteArrayView slice
                        = rest.first(block.piece ? rest.size() : sliceEnd(rest, block.format));
                rest = rest.sliced(slice.size());
                workOn(block, slice, block.last && rest.isEmpty(), slice.size() + rest.size());
            } while (!rest.isEmpty() && block.encodable);
            block.text = QByteArrayView();
            block.bytes = QByteArray();
            block.spare.clear();
        });
    }

    // As much as the blocks written so far suggest the block will write.
    void reserveOutput(Block &block) const
    {
        const double written = m_textConsumed > 0 ? double(m_bytesOut) / m_textConsumed : 1;
        const qint64 expected = qint64(double(block.textBytes) * written * 1.125) + 1024;
        for (qint64 reserved = 0; reserved < expected; reserved += OutputBytes) {
            QByteArray buffer;
            buffer.reserve(qMin<qint64>(OutputBytes, expected - reserved));
            block.spare.push_back(std::move(buffer));
        }
        std::reverse(block.spare.begin(), block.spare.end());
    }

    // Just after the last line end within the first SliceBytes, or the first one after them;
    // the whole text where it holds none.
    static qsizetype sliceEnd(QByteArrayView text, const LineReader::Format &format)
    {
        const bool bigEndian = BlockSource::isBigEndian(format);
        for (qsizetype window = SliceBytes; window < text.size(); window *= 2) {
            if (const qsizetype cut = BlockSource::lastLineEnd(
                        text.first(window), 0, format.unitSize, bigEndian, format.lineEnd);
                cut > 0)
                return cut;
        }
        return text.size();
    }

    // untilEnd: the bytes from the slice's start to the end of the block.
    void workOn(Block &block, QByteArrayView text, bool endsInput, qsizetype untilEnd)
    {
        QStringList lines;
        LineReader::decodeBlock(text, block.format, endsInput, lines, &block.invalidLines,
                                &block.fallbackLines);
        if (block.endsLine)
            block.linesIn += lines.size();
        lines = m_chain.applyParallel(std::move(lines), m_job.stats ? &block.tally : nullptr,
                                      m_classified.has_value());
        block.linesOut += m_chain.writtenLineCount(lines);
        if (m_chain.hasOrderedPart()) {
            if (block.lines.isEmpty())
                block.lines = std::move(lines);
            else
                block.lines.append(std::move(lines));
            return;
        }
        // Freed here, on every core: the reader's thread would free them one by one.
        if (m_job.stats)
            block.tally.add(lines);
        if (m_job.count || m_job.stats)
            return;
        bool encodable = true;
        QByteArray encoded = m_classified ? m_classified->encode(lines, &encodable)
                                          : m_writer.encode(lines, &encodable);
        block.encodable = encodable;
        if (encoded.isEmpty())
            return;
        if (!block.encoded.empty()) {
            QByteArray &last = block.encoded.back();
            if (last.size() + encoded.size() <= last.capacity()) {
                last.append(encoded);
                return;
            }
        }
        if (!block.spare.empty()) {
            QByteArrayView rest = encoded;
            if (!block.encoded.empty()) {
                QByteArray &last = block.encoded.back();
                const qsizetype fits = qMax<qsizetype>(0, last.capacity() - last.size());
                last.append(rest.first(fits));
                rest = rest.sliced(fits);
            }
            while (!rest.isEmpty() && !block.spare.empty()) {
                QByteArray buffer = std::move(block.spare.back());
                block.spare.pop_back();
                const qsizetype fits = qMin(rest.size(), buffer.capacity());
                buffer.append(rest.first(fits));
                rest = rest.sliced(fits);
                block.encoded.push_back(std::move(buffer));
            }
            if (!rest.isEmpty())
                block.encoded.emplace_back(rest.data(), rest.size());
            return;
        }
        // Sized for the rest of the block as this slice suggests it.
        if (untilEnd == text.size() || encoded.size() >= OutputBytes) {
            block.encoded.push_back(std::move(encoded));
            return;
        }
        const double expected = double(encoded.size()) * double(untilEnd) / double(text.size());
        QByteArray buffer;
        buffer.reserve(qMin(qsizetype(expected * 1.125) + 1024, OutputBytes));
        buffer.append(encoded);
        block.encoded.push_back(std::move(buffer));
    }

    // Works on the block, and on the oldest ones while too many are in flight.
    bool queue(std::unique_ptr<Block> block, const Input &input)
    {
        submit(*block);
        m_inFlightText += block->textBytes;
        m_inFlight.push_back(std::move(block));
        while (qsizetype(m_inFlight.size()) >= m_maxInFlight
               || (m_inFlight.size() > 1 && inFlightBytes() > InFlightBytes)) {
            if (!consumeOldest())
                return false;
            m_progress.update(m_bytesBefore + input.bytesRead(), m_linesIn);
        }
        return true;
    }

    // The same for a block that may hold long lines: each goes in pieces, and the short lines
    // around it as blocks of their own, all sharing the block's bytes.
    bool queueWithLongLines(std::unique_ptr<Block> block, const Input &input)
    {
        const QByteArray bytes = std::move(block->bytes);
        const bool last = block->last;
        const char lineEnd = char(m_format.lineEnd);
        const qsizetype size = bytes.size();
        const auto queuePart = [&](qsizetype begin, qsizetype end, bool endsInput) {
            auto part = std::make_unique<Block>(m_pool, m_format);
            part->bytes = bytes;
            part->text = QByteArrayView(bytes).sliced(begin, end - begin);
            part->last = endsInput;
            return queue(std::move(part), input);
        };
        qsizetype shortLines = 0;
        for (qsizetype begin = 0; begin < size;) {
            const auto *found = static_cast<const char *>(
                    std::memchr(bytes.constData() + begin, lineEnd, size_t(size - begin)));
            const qsizetype end = found ? found - bytes.constData() + 1 : size;
            if (end - begin >= PieceBytes) {
                if ((begin > shortLines && !queuePart(shortLines, begin, false))
                    || !queuePieces(bytes, begin, end, last && end == size, input))
                    return false;
                shortLines = end;
            }
            begin = end;
        }
        return shortLines == size || queuePart(shortLines, size, last);
    }

    bool queuePieces(const QByteArray &bytes, qsizetype begin, qsizetype end, bool endsInput,
                     const Input &input)
    {
        std::vector<QByteArrayView> pieces;
        for (qsizetype at = begin; at < end;) {
            qsizetype cut = qMin(at + PieceBytes, end);
            while (cut < end && !m_chain.cutsAfter(bytes.at(cut - 1)))
                ++cut;
            pieces.push_back(QByteArrayView(bytes).sliced(at, cut - at));
            at = cut;
        }
        // The line is UTF-8 only where all of it is.
        LineReader::Format format = m_format;
        if (format.decoding == LineReader::Format::Utf8OrFallback) {
            std::atomic_bool utf8 = true;
            TaskPool::Batch check(m_pool);
            for (size_t i = 0; i < pieces.size(); ++i) {
                const bool endsText = endsInput && i + 1 == pieces.size();
                check.start([&utf8, piece = pieces[i], endsText] {
                    if (utf8.load(std::memory_order_relaxed)
                        && !LineReader::isUtf8(piece, endsText))
                        utf8 = false;
                });
            }
            check.wait();
            if (!utf8)
                format.decoding = LineReader::Format::Fallback;
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            auto block = std::make_unique<Block>(m_pool, format);
            block->bytes = bytes;
            block->text = pieces[i];
            block->piece = true;
            block->endsLine = i + 1 == pieces.size();
            block->last = endsInput && block->endsLine;
            if (!queue(std::move(block), input))
                return false;
        }
        return true;
    }

    // While the input has nothing new to read, writes what the blocks in flight made, oldest
    // first, each as soon as it is done: lines that come now and then flow through, as grep's do
    // on a terminal, and a reader that merely caught up with its writer waits for no block.
    bool writeWhileIdle(const Input &input)
    {
        while (!m_inFlight.empty()) {
            if (!m_doneSignal.isValid()
                || m_inFlight.front()->done.load(std::memory_order_acquire)) {
                if (!consumeOldest())
                    return false;
                m_progress.update(m_bytesBefore + input.bytesRead(), m_linesIn);
                if (!m_doneSignal.isValid() && input.readyNow())
                    return true;
                continue;
            }
#ifdef Q_OS_WIN
            const Interrupts::Wake woke
                    = Interrupts::waitReadableOr(input.handle(), m_doneSignal.handle(), -1);
            if (woke != Interrupts::Wake::Event)
                return true;
            m_doneSignal.clear();
#else
            pollfd waited[]
                    = { { input.handle(), POLLIN, 0 }, { m_doneSignal.handle(), POLLIN, 0 } };
            // An error is the read's to report, an interrupt the read's to notice.
            if ((::poll(waited, 2, -1) < 0 && errno != EINTR) || Interrupts::received())
                return true;
            if (waited[1].revents != 0)
                m_doneSignal.clear();
            if (waited[0].revents != 0)
                return true;
#endif
        }
        return true;
    }

    // What the blocks in flight take, their output as the blocks written so far suggest.
    qint64 inFlightBytes() const
    {
        const double written = m_textConsumed > 0 ? double(m_bytesOut) / m_textConsumed : 1;
        return qint64(double(m_inFlightText) * (1 + written));
    }

    bool consumeOldest()
    {
        const std::unique_ptr<Block> block = std::move(m_inFlight.front());
        m_inFlight.pop_front();
        m_inFlightText -= block->textBytes;
        m_textConsumed += block->textBytes;
        block->work.wait();
        m_linesIn += block->linesIn;
        if (block->piece) {
            // A line in pieces counts once.
            m_lineInvalid = m_lineInvalid || block->invalidLines > 0;
            m_lineInFallback = m_lineInFallback || block->fallbackLines > 0;
            if (block->endsLine) {
                m_invalidLines += std::exchange(m_lineInvalid, false);
                m_fallbackLines += std::exchange(m_lineInFallback, false);
            }
        } else {
            m_invalidLines += block->invalidLines;
            m_fallbackLines += block->fallbackLines;
        }
        m_tally.merge(block->tally);
        if (!m_chain.hasOrderedPart()) {
            m_linesOut += block->linesOut;
            if (m_job.count || m_job.stats)
                return true;
            if (!block->encodable) {
                m_unencodable = true;
                return false;
            }
            for (QByteArray &bytes : block->encoded) {
                m_bytesOut += bytes.size();
                if (!bytes.isEmpty()
                    && m_writer.writeEncoded(std::move(bytes)) != LineWriter::Written)
                    return false;
            }
            return true;
        }
        const QStringList lines
                = m_chain.applyOrdered(std::move(block->lines), m_job.stats ? &m_tally : nullptr);
        m_linesOut += m_chain.writtenLineCount(lines);
        if (m_job.stats)
            m_tally.add(lines);
        if (m_job.count || m_job.stats)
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

    int finishStats()
    {
        const QStringList table = Stats::table(m_tally, m_chain.dropsInvalidNumbers(),
                                               QLocale().language() == QLocale::Chinese
                                                       ? NumberingPlan::Names::Chinese
                                                       : NumberingPlan::Names::English);
        if (m_writer.write(table) != LineWriter::Written || !m_writer.commit())
            return failOutput();
        return 0;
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
                ? QCoreApplication::translate(
                        "vrxnum", "a line holds a character that the local code page lacks")
                : writerReason(m_writer);
        if (m_job.output.isEmpty())
            return QCoreApplication::translate("vrxnum", "write error: %1").arg(reason);
        return QCoreApplication::translate("vrxnum", "cannot write %1: %2")
                .arg(FileNames::quoted(m_job.output), reason);
    }

    int failOutput()
    {
        // As other tools do, a reader that left early ends the program quietly.
#ifdef Q_OS_WIN
        if (m_job.output.isEmpty() && readerHasGone(StandardOutput)) {
            finishWork();
            m_writer.cancel();
            // The status of a process that SIGPIPE ended.
            std::_Exit(128 + 13);
        }
#else
        if (m_job.output.isEmpty() && readerHasGone(STDOUT_FILENO) && sigpipeIsDefault()) {
            finishWork();
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
            std::raise(SIGPIPE);
        }
#endif
        return fail(outputError());
    }

    int fail(const QString &message)
    {
        // What an interrupt made fail is no failure of its own.
        if (Interrupts::received())
            return interrupted();
        finishWork();
        m_writer.cancel();
        m_progress.clear();
        LocalText::printError(message);
        return 1;
    }

    int interrupted()
    {
        m_progress.clear();
        finishWork();
        m_writer.cancel();
        Interrupts::endProcess();
    }

    // Blocks still being worked on refer to this run: let them end first.
    void finishWork()
    {
        m_inFlight.clear();
    }

    const Job &m_job;
    Chain m_chain;
    QFile m_standardOutput;
#ifdef Q_OS_WIN
    std::unique_ptr<QIODevice> m_console;
#endif
    LineWriter m_writer;
    std::optional<ClassifiedOutput> m_classified;
    LineReader::Format m_format;
    ProgressLine m_progress;
    DoneSignal m_doneSignal; // before the pool, whose tasks post to it
    TaskPool m_pool { qMin(QThread::idealThreadCount(), MaxWorkers) };
    qsizetype m_maxInFlight = 1;
    qint64 m_inFlightText = 0; // the bytes that the blocks in flight decode
    qint64 m_textConsumed = 0; // that the blocks written decoded
    qint64 m_bytesOut = 0; // that the blocks written wrote
    std::deque<std::unique_ptr<Block>> m_inFlight;
    QByteArray m_countBuffer;
    qint64 m_bytesBefore = 0; // of the inputs read before the current one
    qint64 m_invalidLines = 0; // of the current input
    qint64 m_fallbackLines = 0; // of the current input
    bool m_lineInFallback = false;
    QStringList m_notes; // of the current input
    bool m_lineInvalid = false; // of the long line whose pieces are being consumed
    qint64 m_linesIn = 0;
    qint64 m_linesOut = 0;
    NumberingPlan::Tally m_tally; // for --stats
    bool m_unencodable = false;
};

} // namespace

int runJob(const Job &job)
{
    // A file being replaced is left as it was when the user interrupts; the temporary file goes.
    if (!job.output.isEmpty())
        Interrupts::install();
    // Every pool, the scan of the input and the sets' too: each thread's heap keeps what it
    // once held, and the memory must not grow with the cores beyond what keeps them busy.
    TaskPool::setThreadLimit(MaxWorkers);
    // The sets are complete before any line is written.
    Job loaded = job;
    if (!loadLineSets(loaded))
        return 1;
    return Run(loaded).exec();
}
