#include "pipeline.h"

#include "commandline.h"
#include "filenames.h"
#include "interrupts.h"
#include "localtext.h"
#include "stats.h"
#include "classifiedoutput.h"

#include "common/lineprogress.h"
#include "common/parallelchunks.h"
#include "common/taskpool.h"
#include "files/blocksource.h"
#include "files/filekind.h"
#include "files/linereader.h"
#include "process/linededup.h"
#include "files/linesetfile.h"
#include "process/linewriter.h"
#include "process/numberingplan.h"
#include "process/operations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QThread>

#include <array>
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

#include <fcntl.h>
#include <sys/stat.h>

#ifdef Q_OS_WIN
#include "windowstext.h"

#include <qt_windows.h>

#include <io.h>

#include <climits>
#include <mutex>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN

constexpr int StandardInput = 0;
constexpr int StandardOutput = 1;

// A descriptor has one position for all threads: a read at an offset of its own moves it and
// puts it back, and the reads that go on from it wait meanwhile.
std::mutex positionLock;

QString wideName(const QByteArray &fileName)
{
    return QString::fromUtf8(fileName);
}

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

#else

constexpr int StandardInput = STDIN_FILENO;
constexpr int StandardOutput = STDOUT_FILENO;

#endif

// Reads at the offset, leaving the descriptor's position as it was.
qint64 readAt(int fd, char *data, qint64 maxBytes, qint64 offset)
{
#ifdef Q_OS_WIN
    const std::lock_guard lock(positionLock);
    const qint64 position = _lseeki64(fd, 0, SEEK_CUR);
    if (position < 0 || _lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    const int got = _read(fd, data, unsigned(qMin<qint64>(maxBytes, INT_MAX)));
    const int error = errno;
    _lseeki64(fd, position, SEEK_SET);
    errno = error;
    return got;
#else
    return ::pread(fd, data, size_t(maxBytes), offset);
#endif
}

// Bytes read for one block; a block ends at the last line end within them. A block's lines as
// strings take several times its bytes, on every core at once: larger blocks are no faster.
constexpr qint64 BlockBytes = 128 * 1024;

// A line at least this long is worked on in pieces of about this size, on every core, where the
// first step takes lines apart into matches that the cuts cannot touch: its matches are no
// longer held all at once, nor its whole text.
constexpr qsizetype PieceBytes = 1024 * 1024;

// How long a stream may pause before the lines read so far decide how it is read: a terminal or
// a log being followed pauses, a program writing a list into a pipe hardly ever this long.
constexpr int PauseMilliseconds = 100;

// Bytes read at a time when only the line ends are counted: large reads, one buffer for all.
constexpr qint64 CountBytes = 1024 * 1024;
// A file at least this large is counted by two threads, a half each: one thread alone reads
// from the page cache more slowly than the memory allows.
constexpr qint64 SplitCountBytes = 64 * 1024 * 1024;

// Counts the lines of a text as the reader would split them, from their line ends alone: LF,
// or CR where the text holds no LF.
class LineEndCount
{
public:
    explicit LineEndCount(const LineReader::Format &preface)
        : m_unitSize(preface.unitSize), m_bigEndian(BlockSource::isBigEndian(preface))
    {
    }

    // Whole units only, but for the very end of the text.
    void add(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return;
        if (m_unitSize == 1) {
            m_lineFeeds += BlockSource::countByte(bytes, '\n');
            // Only a text without any LF ends its lines with CR.
            if (m_lineFeeds == 0)
                m_carriageReturns += BlockSource::countByte(bytes, '\r');
        } else {
            for (qsizetype i = 0; i + m_unitSize <= bytes.size(); i += m_unitSize) {
                const char16_t unit
                        = BlockSource::lineEndUnit(bytes.data() + i, m_unitSize, m_bigEndian);
                m_lineFeeds += unit == u'\n';
                m_carriageReturns += unit == u'\r';
            }
        }
        const qsizetype lastUnit = bytes.size() - m_unitSize;
        m_last = bytes.size() % m_unitSize != 0 || lastUnit < 0
                ? u'x'
                : BlockSource::lineEndUnit(bytes.data() + lastUnit, m_unitSize, m_bigEndian);
        m_empty = false;
    }

    // Adds the count of the text that follows.
    void append(const LineEndCount &next)
    {
        if (next.m_empty)
            return;
        m_lineFeeds += next.m_lineFeeds;
        m_carriageReturns += next.m_carriageReturns;
        m_last = next.m_last;
        m_empty = false;
    }

    qint64 lines() const
    {
        if (m_empty)
            return 0;
        const char16_t lineEnd = m_lineFeeds == 0 && m_carriageReturns > 0 ? u'\r' : u'\n';
        // The last line counts without its line end.
        return (lineEnd == u'\r' ? m_carriageReturns : m_lineFeeds) + (m_last != lineEnd);
    }

private:
    const int m_unitSize;
    const bool m_bigEndian;
    qint64 m_lineFeeds = 0;
    qint64 m_carriageReturns = 0;
    char16_t m_last = 0;
    bool m_empty = true;
};

QStringList applyStep(const Operation &step, const QStringList &lines)
{
    LineProgress noProgress;
    return Operations::run(step, lines, noProgress).value_or(lines);
}

// The steps up to the first --dedup work on each block on its own, in parallel; from there on
// they see the lines in input order, on one thread.
class Chain
{
public:
    explicit Chain(const QList<Operation> &steps)
    {
        bool ordered = false;
        for (const Operation &step : steps) {
            ordered = ordered || step.kind == Operation::Dedup;
            (ordered ? m_ordered : m_parallel).append(step);
            if (step.kind == Operation::Dedup)
                m_dedups.emplace_back();
            m_insertsLineBreaks = m_insertsLineBreaks || step.text.contains(u'\n')
                    || step.replacement.contains(u'\n');
        }
        // Below '0', every byte is a character of its own in the encodings that allow cutting.
        for (char byte = 0; !m_parallel.isEmpty() && byte < '0'; ++byte) {
            m_cutsAfter[uchar(byte)] = byte != '\n' && byte != '\r'
                    && Operations::cutsAfter(m_parallel.first(), char16_t(byte));
            m_cutsLongLines = m_cutsLongLines || m_cutsAfter[uchar(byte)];
        }
    }

    // Whether a long line may be cut into pieces, each worked on as a line of its own.
    bool cutsLongLines() const { return m_cutsLongLines; }
    bool cutsAfter(char byte) const { return m_cutsAfter[uchar(byte)]; }

    bool isEmpty() const { return m_parallel.isEmpty() && m_ordered.isEmpty(); }

    // What the output's reader counts: a line break that a step put into a line splits it.
    qint64 writtenLineCount(const QStringList &lines) const
    {
        qint64 count = lines.size();
        if (m_insertsLineBreaks) {
            for (const QString &line : lines)
                count += line.count(u'\n');
        }
        return count;
    }
    bool hasOrderedPart() const { return !m_ordered.isEmpty(); }

    // With a tally, what a --valid-num step drops is counted there. The last step may be left
    // to the encoding, as finalClassify() allows.
    QStringList applyParallel(QStringList lines, NumberingPlan::Tally *dropped = nullptr,
                              bool butLast = false) const
    {
        for (qsizetype i = 0; i < m_parallel.size() - (butLast ? 1 : 0); ++i)
            lines = applyCounted(m_parallel.at(i), lines, dropped);
        return lines;
    }

    // The --classify that ends the steps, where nothing after it needs the classified lines.
    const Operation *finalClassify() const
    {
        return m_ordered.isEmpty() && !m_parallel.isEmpty()
                        && m_parallel.constLast().kind == Operation::Classify
                ? &m_parallel.constLast()
                : nullptr;
    }

    QStringList applyOrdered(QStringList lines, NumberingPlan::Tally *dropped = nullptr)
    {
        auto dedup = m_dedups.begin();
        for (const Operation &step : m_ordered) {
            lines = step.kind == Operation::Dedup ? (dedup++)->keepFirst(lines)
                                                  : applyCounted(step, lines, dropped);
        }
        return lines;
    }

    bool dropsInvalidNumbers() const
    {
        const auto isValidNum = [](const Operation &step) {
            return step.kind == Operation::ValidNum || step.kind == Operation::ValidNumAll;
        };
        return std::any_of(m_parallel.begin(), m_parallel.end(), isValidNum)
                || std::any_of(m_ordered.begin(), m_ordered.end(), isValidNum);
    }

private:
    static QStringList applyCounted(const Operation &step, const QStringList &lines,
                                    NumberingPlan::Tally *dropped)
    {
        if (!dropped
            || (step.kind != Operation::ValidNum && step.kind != Operation::ValidNumAll))
            return applyStep(step, lines);
        LineProgress noProgress;
        return NumberingPlan::keepValid(lines,
                                        step.kind == Operation::ValidNum
                                                ? NumberingPlan::VoiceOnly
                                                : NumberingPlan::AnyAssigned,
                                        noProgress, dropped)
                .value_or(lines);
    }

    QList<Operation> m_parallel;
    QList<Operation> m_ordered;
    std::deque<LineDedup> m_dedups;
    bool m_insertsLineBreaks = false;
    std::array<bool, 256> m_cutsAfter {};
    bool m_cutsLongLines = false;
};

class Input
{
public:
    bool open(const QByteArray &fileName)
    {
        m_shownName = fileName.isEmpty()
                ? QCoreApplication::translate("vrxnum", "'(standard input)'")
                : FileNames::quoted(fileName);
        if (fileName.isEmpty()) {
            // A newcomer who gave no INPUT would otherwise wait for output that never comes.
            if (LocalText::isTerminal(StandardInput)) {
                QString hint = QCoreApplication::translate(
                        "vrxnum",
                        "reading the lines from the terminal; end them with "
                        "Ctrl-D, or see 'vrxnum --help'");
#ifdef Q_OS_WIN
                // A console's input ends with Ctrl+Z at the start of a line.
                hint.replace(QStringLiteral("Ctrl-D"), QStringLiteral("Ctrl-Z"));
                m_console = true;
#endif
                LocalText::printError(hint);
            }
            m_file.open(StandardInput, QIODevice::ReadOnly | QIODevice::Unbuffered);
        } else {
#ifdef Q_OS_WIN
            const QString name = wideName(fileName);
            const int fd = _wopen(wide(name), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
            if (fd < 0) {
                const int error = errno;
                // A folder cannot be opened on Windows, for a reason that would send the user
                // to its permissions.
                struct _stat64 info;
                if (error == EACCES && _wstat64(wide(name), &info) == 0
                    && (info.st_mode & _S_IFDIR))
                    return setReadError(LocalText::errorText(EISDIR));
                m_error = QCoreApplication::translate("vrxnum", "cannot open %1: %2")
                                  .arg(m_shownName, LocalText::errorText(error));
                return false;
            }
#else
            // By the bytes of the name; and not through QFile's open, which would wait on for a
            // FIFO's writer after an interrupt.
            int fd;
            do {
                fd = ::open(fileName.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
            } while (fd < 0 && errno == EINTR && !Interrupts::received());
            if (fd < 0) {
                m_error = QCoreApplication::translate("vrxnum", "cannot open %1: %2")
                                  .arg(m_shownName, qt_error_string(errno));
                return false;
            }
            // Opening a folder succeeds; only reading it fails.
            struct stat info;
            if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
                ::close(fd);
                return setReadError(qt_error_string(EISDIR));
            }
#endif
            m_file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                        QFileDevice::AutoCloseHandle);
        }
        m_size = m_file.isSequential() ? -1 : m_file.size() - m_file.pos();
        return true;
    }

    // Reads up to maxBytes: the count, 0 at the end, -1 on a read error or an interrupt.
    qint64 read(char *data, qint64 maxBytes)
    {
        // On a terminal, one Ctrl-D ends the input, as with cat: read no further.
        if (m_atEnd)
            return 0;
        // QFile's read would wait on after an interrupt; a regular file has no one to wait for.
        if (!isRandomAccess() && !Interrupts::waitReadable(m_file.handle())) {
            setReadError(LocalText::errorText(EINTR));
            return -1;
        }
        qint64 got;
#ifdef Q_OS_WIN
        if (m_console) {
            // Ctrl+C ends a console's read before its handler has run.
            while ((got = WindowsText::readConsole(m_file.handle(), data, maxBytes)) < 0
                   && errno == EINTR && !Interrupts::received())
                Sleep(50);
        } else {
            const std::lock_guard lock(positionLock);
            got = _read(m_file.handle(), data, unsigned(qMin<qint64>(maxBytes, INT_MAX)));
        }
#else
        do {
            got = ::read(m_file.handle(), data, size_t(maxBytes));
        } while (got < 0 && errno == EINTR && !Interrupts::received());
#endif
        if (got < 0) {
            setReadError(LocalText::errorText(errno));
            return -1;
        }
        m_bytesRead += got;
        m_atEnd = got == 0;
        return got;
    }

    // Whether a read would return at once: what comes next, or the end, is there already.
    bool readyNow() const
    {
        if (isRandomAccess() || m_atEnd)
            return true;
#ifdef Q_OS_WIN
        return Interrupts::waitReadable(m_file.handle(), 0);
#else
        pollfd poller { m_file.handle(), POLLIN, 0 };
        // A failed poll leaves it to the read to say why.
        return ::poll(&poller, 1, 0) != 0;
#endif
    }

    // The same, waiting for it at most the time given; false as well on an interrupt.
    bool readyWithin(int milliseconds) const
    {
        return isRandomAccess() || m_atEnd
                || Interrupts::waitReadable(m_file.handle(), milliseconds);
    }

    // Appends up to maxBytes; false on a read error or an interrupt.
    bool readMore(QByteArray &data, qint64 maxBytes, bool &atEnd)
    {
        const qsizetype at = data.size();
        data.resize(at + maxBytes);
        const qint64 got = read(data.data() + at, maxBytes);
        data.resize(at + qMax<qint64>(got, 0));
        atEnd = got == 0;
        return got >= 0;
    }

    bool setReadError(const QString &reason)
    {
        m_error = QCoreApplication::translate("vrxnum", "cannot read %1: %2")
                          .arg(m_shownName, reason);
        return false;
    }

    QFile &device() { return m_file; }
    int handle() const { return m_file.handle(); }
    QString shownName() const { return m_shownName; }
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
    bool m_atEnd = false;
#ifdef Q_OS_WIN
    bool m_console = false; // read as text
#endif
};

// The encoding and line ends of a stream, decided from its first bytes, which are handed back
// to be read as the first block.
std::optional<LineReader::Format> decideFromHead(Input &input, const QByteArray &forcedEncoding,
                                                 QByteArray &head)
{
    bool atEnd = false;
    bool hasLineEnd = false;
    qsizetype searched = 0;
    while (!atEnd && head.size() < StreamDecisionBytes) {
        if (!hasLineEnd) {
            const LineReader::Format preface = LineReader::prefaceOf(head, forcedEncoding);
            hasLineEnd = BlockSource::lastLineEnd(head, searched, preface.unitSize,
                                                  BlockSource::isBigEndian(preface), 0)
                    > 0;
            searched = head.size() - head.size() % preface.unitSize;
        }
        // Lines typed or followed must not wait for megabytes that may never come.
        if (hasLineEnd && !input.readyWithin(PauseMilliseconds) && !Interrupts::received())
            break;
        if (!input.readMore(head, BlockBytes, atEnd))
            return std::nullopt;
    }
    const LineReader::Format preface = LineReader::prefaceOf(head, forcedEncoding);
    QByteArrayView counted
            = QByteArrayView(head).sliced(qMin<qsizetype>(preface.bomSize, head.size()));
    if (!atEnd) {
        // A census block ends after a line end of either kind.
        counted.truncate(BlockSource::lastLineEnd(counted, 0, preface.unitSize,
                                                  BlockSource::isBigEndian(preface), 0));
    }
    const LineReader::Census census = LineReader::Census::of(counted, preface, atEnd);
    LineReader::Format format = LineReader::decide(head, census, forcedEncoding);
    head.remove(0, qMin<qsizetype>(format.bomSize, head.size()));
    return format;
}

// One line on standard error, rewritten in place: with the share read of a regular file, from a
// pipe without it.
class ProgressLine
{
public:
    void start(bool enabled, qint64 totalBytes)
    {
        m_enabled = enabled;
        m_totalBytes = totalBytes;
        m_clock.start();
    }

    void update(qint64 bytesDone, qint64 linesIn)
    {
        if (!m_enabled || m_clock.elapsed() < m_lastShown + 200)
            return;
        m_lastShown = m_clock.elapsed();
        const double seconds = qMax<qint64>(m_clock.elapsed(), 1) / 1000.0;
        if (m_totalBytes >= 0) {
            const int percent = m_totalBytes > 0 ? int(100 * bytesDone / m_totalBytes) : 100;
            std::fprintf(stderr, "\r%3d%%  ", qMin(percent, 100));
        } else {
            std::fputs("\r", stderr);
        }
        LocalText::print(stderr,
                         QCoreApplication::translate("vrxnum", "%1 lines  %2 lines/s  %3 s")
                                         .arg(linesIn)
                                         .arg(linesIn / seconds, 0, 'f', 0)
                                         .arg(seconds, 0, 'f', 1)
                                 + QStringLiteral("\x1b[K"));
        std::fflush(stderr);
        m_shown = true;
    }

    // Before anything else is written to standard error.
    void clear()
    {
        if (m_shown)
            std::fputs("\r\x1b[K", stderr);
        m_shown = false;
    }

    void finish(qint64 linesIn, qint64 linesOut)
    {
        clear();
        if (!m_enabled)
            return;
        LocalText::print(stderr,
                         QCoreApplication::translate("vrxnum", "%1 lines in, %2 lines out, %3 s")
                                         .arg(linesIn)
                                         .arg(linesOut)
                                         .arg(m_clock.elapsed() / 1000.0, 0, 'f', 2)
                                 + u'\n');
    }

private:
    bool m_enabled = false;
    qint64 m_totalBytes = -1;
    QElapsedTimer m_clock;
    qint64 m_lastShown = 0;
    bool m_shown = false;
};

// Bytes of the start of an input looked at for UTF-16 without a byte-order mark.
constexpr qsizetype Utf16ProbeBytes = 64 * 1024;

// Why an input is refused before it is read: it is surely no text (a spreadsheet, a document,
// a picture), unless an encoding was named for it. Empty where it may be text.
QString notTextReason(const QString &shownName, FileKind::Kind kind)
{
    const char *what = QT_TRANSLATE_NOOP("vrxnum", "binary data");
    switch (kind) {
    case FileKind::Text:
        return {};
    case FileKind::Zip:
        what = QT_TRANSLATE_NOOP("vrxnum", "a ZIP file (as .xlsx and .docx files are)");
        break;
    case FileKind::OfficeLegacy:
        what = QT_TRANSLATE_NOOP("vrxnum", "an Office 97-2003 document (.xls, .doc)");
        break;
    case FileKind::Pdf:
        what = QT_TRANSLATE_NOOP("vrxnum", "a PDF document");
        break;
    case FileKind::Image:
        what = QT_TRANSLATE_NOOP("vrxnum", "a picture");
        break;
    case FileKind::Archive:
        what = QT_TRANSLATE_NOOP("vrxnum", "a compressed archive");
        break;
    case FileKind::Executable:
        what = QT_TRANSLATE_NOOP("vrxnum", "a program");
        break;
    case FileKind::Binary:
        break;
    }
    return QCoreApplication::translate("vrxnum",
                                       "%1 is not a text file: it looks like %2. Save it as text "
                                       "(.txt) or CSV in the program it comes from.")
            .arg(shownName, QCoreApplication::translate("vrxnum", what));
}

QString notTextReason(const QString &shownName, QByteArrayView head,
                      const QByteArray &forcedEncoding)
{
    if (!forcedEncoding.isEmpty())
        return {};
    return notTextReason(shownName, FileKind::of(head));
}

// "UTF-16LE" or "UTF-16BE" where every other byte of the start is a NUL and the others are not
// all NUL: text in UTF-16 without a mark that would be read as bytes.
const char *utf16ByteOrder(QByteArrayView start)
{
    const qsizetype size = start.size() & ~qsizetype(1);
    if (size < 4)
        return nullptr;
    bool evenNul = true;
    bool oddNul = true;
    bool evenText = false;
    bool oddText = false;
    for (qsizetype i = 0; i < size; i += 2) {
        evenNul = evenNul && start.at(i) == 0;
        oddNul = oddNul && start.at(i + 1) == 0;
        evenText = evenText || start.at(i) != 0;
        oddText = oddText || start.at(i + 1) != 0;
    }
    if (oddNul && evenText)
        return "UTF-16LE";
    if (evenNul && oddText)
        return "UTF-16BE";
    return nullptr;
}

QString encodingName(const LineReader::Format &format)
{
    const QString name = QString::fromLatin1(format.encoding);
    switch (format.decoding) {
    case LineReader::Format::Utf8OrFallback:
        return QCoreApplication::translate("vrxnum", "UTF-8 or %1").arg(name);
    case LineReader::Format::Fallback:
    case LineReader::Format::Named:
        break;
    }
    return name;
}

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

// An event set for every block whose work is done, so that the reader can wait for its input
// and for the blocks at the same time.
class DoneSignal
{
public:
    DoneSignal() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) { }
    ~DoneSignal()
    {
        if (m_event)
            CloseHandle(m_event);
    }

    DoneSignal(const DoneSignal &) = delete;
    DoneSignal &operator=(const DoneSignal &) = delete;

    bool isValid() const { return m_event != nullptr; }
    HANDLE handle() const { return m_event; }
    void post() const { SetEvent(m_event); }
    void clear() const { ResetEvent(m_event); }

private:
    const HANDLE m_event;
};

#else

bool readerHasGone(int fd)
{
    pollfd poller { fd, POLLOUT, 0 };
    return ::poll(&poller, 1, 0) == 1 && (poller.revents & POLLERR);
}

// A byte for every block whose work is done, so that the reader can wait for its input and for
// the blocks at the same time.
class DoneSignal
{
public:
    DoneSignal()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
            m_reader = ends[0];
            m_writer = ends[1];
        }
    }

    ~DoneSignal()
    {
        if (m_reader >= 0) {
            ::close(m_reader);
            ::close(m_writer);
        }
    }

    DoneSignal(const DoneSignal &) = delete;
    DoneSignal &operator=(const DoneSignal &) = delete;

    bool isValid() const { return m_reader >= 0; }
    int handle() const { return m_reader; }

    // A full pipe says enough already.
    void post() const { (void)!::write(m_writer, "", 1); }

    void clear() const
    {
        char bytes[256];
        while (::read(m_reader, bytes, sizeof bytes) > 0) { }
    }

private:
    int m_reader = -1;
    int m_writer = -1;
};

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
    explicit Run(const Job &job)
        : m_job(job), m_chain(job.steps), m_writer(writerOptions(job))
    {
        m_maxInFlight = m_pool.maxThreadCount() + 2;
        // Its fields encoded once, rather than a new line made and encoded for every number.
        if (const Operation *classify = m_chain.finalClassify(); classify && !job.count && !job.stats)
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
            const int result = name.isEmpty() ? _fstat64(StandardInput, &info)
                                              : _wstat64(wide(wideName(name)), &info);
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
            const qint64 got = readAt(input.device().handle(), firstBytes.data(),
                                      firstBytes.size(), begin);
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
        warnIfUtf16(input, m_format, firstBytes, warnings);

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
        if (m_fallbackLines > 0) {
            m_notes << QCoreApplication::translate(
                               "vrxnum",
                               "%1: %2 lines that would also read as UTF-8 were read as %3, "
                               "which makes Chinese of them, as the input's lines that are not "
                               "UTF-8 are.")
                               .arg(input.shownName(),
                                    QLocale(QLocale::English).toString(m_fallbackLines),
                                    QString::fromLatin1(m_format.encoding));
        }
        if (m_invalidLines > 0) {
            warnings << QCoreApplication::translate(
                                "vrxnum",
                                "%1: %2 lines held bytes that are not valid in %3; they "
                                "were replaced by U+FFFD. Name the encoding of the input "
                                "with --encoding.")
                                .arg(input.shownName(),
                                     QLocale(QLocale::English).toString(m_invalidLines),
                                     encodingName(m_format));
        }
        return outcome;
    }

    static void warnIfUtf16(const Input &input, const LineReader::Format &format,
                            QByteArrayView firstBytes, QStringList &warnings)
    {
        if (format.decoding == LineReader::Format::Named)
            return;
        if (const char *order = utf16ByteOrder(firstBytes))
            warnings << QCoreApplication::translate(
                                "vrxnum",
                                "%1 looks like UTF-16 without a byte-order mark (a NUL in "
                                "every other byte); read it with --encoding %2")
                                .arg(input.shownName(), QLatin1String(order));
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
        QByteArray encoded; // the lines as written, when no step must see them in order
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
    bool countsOnly() const { return m_chain.isEmpty() && m_job.count && !m_job.strict; }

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
        warnIfUtf16(input, preface, start.first(qMin(size, Utf16ProbeBytes)), warnings);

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
            const qint64 origin = _lseeki64(input.device().handle(), 0, SEEK_CUR) - input.bytesRead();
#else
            const qint64 origin = ::lseek(input.device().handle(), 0, SEEK_CUR) - input.bytesRead();
#endif
            secondHalfWork.start([&input, &secondHalf, &secondHalfError, at = origin + half] {
                QByteArray bytes(CountBytes, Qt::Uninitialized);
                for (qint64 offset = at; !Interrupts::received();) {
                    const qint64 got = readAt(input.device().handle(), bytes.data(),
                                              bytes.size(), offset);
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
            return m_writer.open(wideName(m_job.output));
#endif
        if (m_job.output.isEmpty())
            return m_standardOutput.open(StandardOutput,
                                         QIODevice::WriteOnly | QIODevice::Unbuffered)
                    && m_writer.open(&m_standardOutput);
        return m_writer.open(m_job.output);
    }

    void submit(Block &block)
    {
        block.work.start([this, &block] {
            // Also where the work throws: the reader may be waiting for this block.
            const auto signalDone = qScopeGuard([this, &block] {
                block.done.store(true, std::memory_order_release);
                if (m_doneSignal.isValid())
                    m_doneSignal.post();
            });
            // The operations' own threads would only compete with the other blocks.
            const ParallelChunks::SerialScope serial;
            LineReader::decodeBlock(block.text, block.format, block.last, block.lines,
                                    &block.invalidLines, &block.fallbackLines);
            // A long line is held once as bytes, once as text and once as the result at most.
            block.text = QByteArrayView();
            block.bytes = QByteArray();
            block.linesIn = block.endsLine ? block.lines.size() : 0;
            block.lines = m_chain.applyParallel(std::move(block.lines),
                                                m_job.stats ? &block.tally : nullptr,
                                                m_classified.has_value());
            block.linesOut = m_chain.writtenLineCount(block.lines);
            // Freed here, on every core: the reader's thread would free them one by one.
            if (m_job.stats && !m_chain.hasOrderedPart()) {
                block.tally.add(block.lines);
                block.lines = QStringList();
            }
            if (!m_chain.hasOrderedPart() && !m_job.count && !m_job.stats) {
                block.encoded = m_classified
                        ? m_classified->encode(block.lines, &block.encodable)
                        : m_writer.encode(block.lines, &block.encodable);
                block.lines = QStringList();
            }
        });
    }

    // Works on the block, and on the oldest ones while too many are in flight.
    bool queue(std::unique_ptr<Block> block, const Input &input)
    {
        submit(*block);
        m_inFlight.push_back(std::move(block));
        while (qsizetype(m_inFlight.size()) >= m_maxInFlight) {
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

    bool consumeOldest()
    {
        const std::unique_ptr<Block> block = std::move(m_inFlight.front());
        m_inFlight.pop_front();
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
            return m_writer.writeEncoded(std::move(block->encoded)) == LineWriter::Written;
        }
        const QStringList lines = m_chain.applyOrdered(std::move(block->lines),
                                                       m_job.stats ? &m_tally : nullptr);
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
        if (m_writer.write({ QString::number(count) }) != LineWriter::Written
            || !m_writer.commit())
            return failOutput();
        return 0;
    }

    QString outputError() const
    {
        const QString reason = m_unencodable
                ? QCoreApplication::translate(
                        "vrxnum", "a line holds a character that the local code page lacks")
                : m_writer.errorString();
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
    void finishWork() { m_inFlight.clear(); }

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
    TaskPool m_pool { QThread::idealThreadCount() };
    qsizetype m_maxInFlight = 1;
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

// Fills the set of every --exclude and --only from its FILE, read as an input is, in the order
// given: each FILE's lines go through the steps before its own, as the lines held against it
// do, so that both are compared as they are at that step. A --dedup changes no set and is left
// out. False, with the message written, where a FILE cannot be read whole.
bool loadLineSets(Job &job)
{
    for (qsizetype i = 0; i < job.steps.size(); ++i) {
        Operation &step = job.steps[i];
        if (step.kind != Operation::Exclude && step.kind != Operation::KeepOnly)
            continue;
        QList<Operation> before;
        for (qsizetype j = 0; j < i; ++j) {
            if (job.steps.at(j).kind != Operation::Dedup)
                before.append(job.steps.at(j));
        }
        LineSetFile::Options options;
        options.encoding = job.encoding;
        if (!before.isEmpty()) {
            options.transform = [before](QStringList lines) {
                for (const Operation &earlier : before)
                    lines = applyStep(earlier, lines);
                return lines;
            };
        }

        Input input;
        const QByteArray name = step.text == u"-" ? QByteArray() : FileNames::toBytes(step.text);
        if (!input.open(name)) {
            LocalText::printError(input.error());
            return false;
        }
        QByteArray firstBytes;
        if (input.isRandomAccess()) {
            firstBytes.resize(Utf16ProbeBytes);
            const qint64 got = readAt(input.handle(), firstBytes.data(), firstBytes.size(),
                                      input.device().pos());
            firstBytes.resize(qMax<qint64>(got, 0));
        }
        auto set = std::make_shared<LineSet>();
        LineProgress progress({}, {}, Interrupts::stopFlag());
        const LineSetFile::Result result
                = LineSetFile::load(input.device(), *set, progress, options);
        if (Interrupts::received())
            Interrupts::endProcess();
        switch (result.status) {
        case LineSetFile::Result::Loaded:
        case LineSetFile::Result::Stopped:
            break;
        case LineSetFile::Result::NotText:
            LocalText::printError(notTextReason(input.shownName(), result.kind));
            return false;
        case LineSetFile::Result::OpenFailed:
        case LineSetFile::Result::ReadFailed:
            input.setReadError(result.reason);
            LocalText::printError(input.error());
            return false;
        }

        QStringList warnings;
        if (result.format.decoding != LineReader::Format::Named) {
            if (const char *order = utf16ByteOrder(firstBytes))
                warnings << QCoreApplication::translate(
                                    "vrxnum",
                                    "%1 looks like UTF-16 without a byte-order mark (a NUL in "
                                    "every other byte); read it with --encoding %2")
                                    .arg(input.shownName(), QLatin1String(order));
        }
        if (result.invalidLines > 0) {
            warnings << QCoreApplication::translate(
                                "vrxnum",
                                "%1: %2 lines held bytes that are not valid in %3; they "
                                "were replaced by U+FFFD. Name the encoding of the input "
                                "with --encoding.")
                                .arg(input.shownName(),
                                     QLocale(QLocale::English).toString(result.invalidLines),
                                     encodingName(result.format));
        }
        if (result.fallbackLines > 0) {
            const QString note
                    = QCoreApplication::translate(
                              "vrxnum",
                              "%1: %2 lines that would also read as UTF-8 were read as %3, "
                              "which makes Chinese of them, as the input's lines that are not "
                              "UTF-8 are.")
                              .arg(input.shownName(),
                                   QLocale(QLocale::English).toString(result.fallbackLines),
                                   QString::fromLatin1(result.format.encoding));
            LocalText::printError(QCoreApplication::translate("vrxnum", "note: %1").arg(note));
        }
        for (const QString &warning : std::as_const(warnings))
            LocalText::printError(
                    job.strict ? warning
                               : QCoreApplication::translate("vrxnum", "warning: %1").arg(warning));
        // A set that lost lines to bytes it could not read would let those lines through.
        if (job.strict && !warnings.isEmpty())
            return false;
        step.lines = std::move(set);
        step.text.clear();
    }
    return true;
}

} // namespace

int runJob(const Job &job)
{
    // A file being replaced is left as it was when the user interrupts; the temporary file goes.
    if (!job.output.isEmpty())
        Interrupts::install();
    // The sets are complete before any line is written.
    Job loaded = job;
    if (!loadLineSets(loaded))
        return 1;
    return Run(loaded).exec();
}
