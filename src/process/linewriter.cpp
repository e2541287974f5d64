#include "linewriter.h"
#include "exportwriter.h"

#include "common/lineprogress.h"
#include "common/localcodepage.h"
#include "common/parallelchunks.h"
#include "common/taskpool.h"
#include "replacementfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif
#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <climits>
#include <cstdlib>

#include <io.h>
#include <windows.h>
#endif

namespace {

constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF", 3);

bool isUtf8(QStringConverter::Encoding encoding)
{
    return encoding == QStringConverter::Utf8
            || (encoding == QStringConverter::System && LocalCodePage::isUtf8());
}

// Blocks, on the calling thread, the signals that a write raises: a pipe whose reader has gone
// and a file-size limit then fail the write with EPIPE and EFBIG instead of ending the host. No
// signal disposition of the process changes.
class WriteSignalsBlocked
{
public:
    WriteSignalsBlocked()
    {
#ifdef Q_OS_UNIX
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGPIPE);
        sigaddset(&signals, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &signals, &m_previous);
        sigemptyset(&m_raised);
        for (int signal : { SIGPIPE, SIGXFSZ }) {
            if (!sigismember(&m_previous, signal))
                sigaddset(&m_raised, signal);
        }
#endif
    }

    ~WriteSignalsBlocked()
    {
#ifdef Q_OS_UNIX
        // What this thread's own writes raised meanwhile would end the process once unblocked.
        const timespec now = {};
        while (sigtimedwait(&m_raised, nullptr, &now) > 0) { }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
#endif
    }

    WriteSignalsBlocked(const WriteSignalsBlocked &) = delete;
    WriteSignalsBlocked &operator=(const WriteSignalsBlocked &) = delete;

private:
#ifdef Q_OS_UNIX
    sigset_t m_previous;
    sigset_t m_raised;
#endif
};

// Writes the encoded chunks to the file in order on a thread of its own, so that encoding and
// the disk work at the same time.
class ChunkWriter
{
public:
    ChunkWriter(QIODevice &device, int maxQueued)
        : m_device(device), m_file(qobject_cast<QFileDevice *>(&device)), m_maxQueued(maxQueued),
          m_pool(1)
    {
        // A thread of its own, which blocks the signals a write raises and must not wait behind
        // the host's tasks. Without one, the chunks are written on the calling thread.
        m_threaded = m_pool.startThread();
        if (m_threaded)
            m_pool.start([this] { writeChunks(); });
    }

    ~ChunkWriter()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
    }

    // Queues the bytes, waiting while the queue is full; false once a write has failed.
    bool write(QByteArray bytes)
    {
        if (!m_threaded)
            return writeHere(bytes);
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_failed || qsizetype(m_queue.size()) < m_maxQueued; });
        if (m_failed)
            return false;
        if (!bytes.isEmpty()) {
            m_queue.push_back(std::move(bytes));
            lock.unlock();
            m_wake.notify_all();
        }
        return true;
    }

    // Waits until every queued chunk is in the file; false when one could not be written.
    // Until then the device belongs to the writing thread.
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_queue.empty() && !m_busy; });
        return !m_failed;
    }

    // Forgets everything written, so that the file can be written again from its start.
    bool restart()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_queue.empty() && !m_busy; });
        if (m_failed)
            return false;
        if (m_fileSize == 0)
            return true;
        m_fileSize = 0;
        return m_file && m_file->seek(0) && m_file->resize(0);
    }

    // Why the first write that failed did, read when it failed.
    QString errorString()
    {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    void writeChunks()
    {
        const WriteSignalsBlocked blocked;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_quit; });
            if (m_queue.empty())
                return;
            const QByteArray bytes = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            const qint64 offset = m_fileSize;
            lock.unlock();
            m_wake.notify_all();

            QString error;
            const bool written = !m_failed && put(bytes, offset, error);
            lock.lock();
            m_fileSize = offset + bytes.size();
            if (!written && !m_failed)
                m_error = error;
            m_failed = m_failed || !written;
            m_busy = false;
            if (m_failed)
                m_queue.clear();
            m_wake.notify_all();
        }
    }

    bool writeHere(const QByteArray &bytes)
    {
        if (m_failed)
            return false;
        if (bytes.isEmpty())
            return true;
        const WriteSignalsBlocked blocked;
        QString error;
        const bool written = put(bytes, m_fileSize, error);
        const std::lock_guard lock(m_mutex);
        m_fileSize += bytes.size();
        if (!written) {
            m_error = error;
            m_failed = true;
        }
        return written;
    }

    // Writes one chunk at offset; on failure, error says why.
    bool put(const QByteArray &bytes, qint64 offset, QString &error)
    {
#ifdef Q_OS_WIN
        // A file opened on a descriptor writes through the C runtime, whose errno QFile hands to
        // qt_error_string() as if it were a Win32 code; the runtime keeps the real one.
        _doserrno = 0;
#endif
        if (!writeAll(bytes)) {
            error = m_device.errorString();
#ifdef Q_OS_WIN
            if (m_file && _doserrno != 0)
                error = qt_error_string(int(_doserrno));
#endif
            return false;
        }
#ifdef Q_OS_LINUX
        // Start putting the chunk on the disk now, so that the flush before the new file
        // replaces the old one finds little left to do. Only a hint: a pipe refuses it.
        if (m_file)
            ::sync_file_range(m_file->handle(), offset, bytes.size(), SYNC_FILE_RANGE_WRITE);
#else
        Q_UNUSED(offset);
#endif
        return true;
    }

    // A short write is tried again: only then does the device say why it stopped short.
    bool writeAll(QByteArrayView bytes)
    {
        while (!bytes.isEmpty()) {
            const qint64 written = m_device.write(bytes.data(), bytes.size());
            if (written <= 0)
                return false;
            bytes = bytes.sliced(written);
        }
        return true;
    }

    QIODevice &m_device;
    QFileDevice *const m_file;
    const int m_maxQueued;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    qint64 m_fileSize = 0;
    bool m_busy = false;
    bool m_failed = false;
    bool m_quit = false;
    bool m_threaded = false;
    QString m_error;

    // Last, so that its thread has ended before anything it uses goes.
    TaskPool m_pool;
};

// Writes UTF-8 itself: Qt's encoder builds a temporary array on every call, which costs more
// than encoding the short lines of a list. A lone surrogate becomes U+FFFD, as with Qt.
class Utf8LineEncoder
{
public:
    explicit Utf8LineEncoder(QByteArrayView lineEnd) : m_lineEnd(lineEnd) { }

    qsizetype maxSize(qsizetype length) const { return 3 * length + m_lineEnd.size(); }

    bool append(char *&out, QStringView line) const
    {
        // A local cursor: stores through a char pointer could change the caller's one.
        char *o = out;
        const char16_t *p = line.utf16();
        const char16_t *const end = p + line.size();
        while (p != end) {
            p = copyAscii(p, end, o);
            if (p == end)
                break;
            const char16_t c = *p++;
            if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                *o++ = char(0xF0 | (u >> 18));
                *o++ = char(0x80 | ((u >> 12) & 0x3F));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            } else {
                const char16_t u
                        = QChar::isSurrogate(c) ? char16_t(QChar::ReplacementCharacter) : c;
                *o++ = char(0xE0 | (u >> 12));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            }
        }
        std::memcpy(o, m_lineEnd.data(), m_lineEnd.size());
        out = o + m_lineEnd.size();
        return true;
    }

private:
    // Copies the run of ASCII characters at p, eight at a time where it can.
    static const char16_t *copyAscii(const char16_t *p, const char16_t *end, char *&out)
    {
#ifdef __SSE2__
        const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i high = _mm_and_si128(units, nonAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
            p += 8;
            out += 8;
        }
#endif
        while (p != end && *p < 0x80)
            *out++ = char(*p++);
        return p;
    }

    QByteArrayView m_lineEnd;
};

#ifdef Q_OS_WIN
// The text in the code page at out, which has room for 4 bytes a character; -1 when a character
// has no representation in it. No best fit: a character missing in the code page is not written
// as a look-alike.
int toCodePage(UINT codePage, QStringView text, char *out)
{
    if (text.isEmpty())
        return 0;
    if (text.size() > INT_MAX / 4)
        return -1;
    const auto *units = reinterpret_cast<const wchar_t *>(text.utf16());
    // GB18030 and UTF-8 have a character for everything but a lone surrogate, and take neither
    // flags nor a default character to report; not every system fails the half itself.
    const bool complete = codePage == 54936 || codePage == CP_UTF8;
    if (complete) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                return -1;
        }
    }
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(codePage, complete ? 0 : WC_NO_BEST_FIT_CHARS, units,
                                         int(text.size()), out, int(4 * text.size()), nullptr,
                                         complete ? nullptr : &usedDefault);
    return size <= 0 || usedDefault ? -1 : size;
}

// The Windows code page of a codec's name, or 0: Qt for Windows is built without ICU, and knows
// neither GB18030 nor GBK.
UINT codePageNamed(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    if (lower == "gb18030")
        return 54936;
    if (lower == "gbk" || lower == "gb2312" || lower == "cp936" || lower == "ms936"
        || lower == "windows-936")
        return 936;
    for (const char *prefix : { "cp", "windows-" }) {
        if (lower.startsWith(prefix)) {
            bool ok = false;
            const uint number = lower.mid(qsizetype(std::strlen(prefix))).toUInt(&ok);
            if (ok && IsValidCodePage(number))
                return number;
        }
    }
    return 0;
}

// The local code page and those Qt lacks, through the system, so that the bytes are those of
// the codec of the same name on Linux and a character the code page lacks is seen.
class CodePageLineEncoder
{
public:
    CodePageLineEncoder(UINT codePage, QByteArrayView lineEnd)
        : m_codePage(codePage), m_lineEnd(lineEnd)
    {
    }

    qsizetype maxSize(qsizetype length) const { return 4 * length + m_lineEnd.size(); }

    bool append(char *&out, QStringView line) const
    {
        const int size = toCodePage(m_codePage, line, out);
        if (size < 0)
            return false;
        std::memcpy(out + size, m_lineEnd.data(), m_lineEnd.size());
        out += size + m_lineEnd.size();
        return true;
    }

private:
    UINT m_codePage;
    QByteArrayView m_lineEnd;
};
#endif

// Any other encoding, through Qt; append() fails once a character had no representation.
class QtLineEncoder
{
public:
    QtLineEncoder(QStringConverter::Encoding encoding, QStringView lineEnd)
        : m_encoder(encoding), m_lineEndText(lineEnd),
          m_lineEnd(QStringEncoder(encoding).encode(lineEnd))
    {
    }

    QtLineEncoder(const QByteArray &encodingName, QStringView lineEnd)
        : m_encoder(encodingName.constData()), m_lineEndText(lineEnd),
          m_lineEnd(QStringEncoder(encodingName.constData()).encode(lineEnd))
    {
    }

    qsizetype maxSize(qsizetype length) const { return m_encoder.requiredSpace(length + 2); }

    bool append(char *&out, QStringView line)
    {
        out = m_encoder.appendToBuffer(out, line);
        // A surrogate at the end of a line must not pair up with one that starts the next line:
        // the line end goes through the encoder then, which writes the half as unencodable.
        if (!line.isEmpty() && line.back().isHighSurrogate()) {
            out = m_encoder.appendToBuffer(out, m_lineEndText);
        } else {
            std::memcpy(out, m_lineEnd.constData(), m_lineEnd.size());
            out += m_lineEnd.size();
        }
        return !m_encoder.hasError();
    }

private:
    QStringEncoder m_encoder;
    const QStringView m_lineEndText;
    const QByteArray m_lineEnd;
};

struct Chunk
{
    QByteArray bytes;
    bool encodable = true;
};

// Encodes the lines [begin, end) with a fresh encoder: encoders keep state between calls.
template <typename Encoder, typename MakeEncoder>
Chunk encodeChunk(const QStringList &lines, qsizetype begin, qsizetype end,
                  const MakeEncoder &makeEncoder)
{
    Encoder encoder = makeEncoder();
    Chunk chunk;
    chunk.bytes.resize(64 * 1024);
    char *out = chunk.bytes.data();
    for (qsizetype i = begin; i < end; ++i) {
        const QString &line = lines.at(i);
        const qsizetype needed = encoder.maxSize(line.size());
        qsizetype used = out - chunk.bytes.constData();
        if (chunk.bytes.size() - used < needed) {
            chunk.bytes.resize(qMax(2 * chunk.bytes.size(), used + needed));
            out = chunk.bytes.data() + used;
        }
        if (!encoder.append(out, line)) {
            chunk.encodable = false;
            break;
        }
    }
    chunk.bytes.truncate(out - chunk.bytes.constData());
    return chunk;
}

using Pass = LineWriter::Status;

// Encodes a wave of chunks at a time, then hands them to the writer in order while the next
// wave is encoded; the last ones may still be on their way to the device when it returns. Lines up
// to reported were reported by an earlier pass over the same list and are not reported again; a
// stop request is still honoured.
template <typename Encoder, typename MakeEncoder>
Pass writeLines(const QStringList &lines, const MakeEncoder &makeEncoder, ChunkWriter &writer,
                LineProgress &progress, int &reported)
{
    const qsizetype count = lines.size();
    const qsizetype chunkCount = ParallelChunks::chunkCount(count);
    std::vector<Chunk> wave(ParallelChunks::waveSize(chunkCount));
    using ParallelChunks::chunkBegin;
    const auto chunkEnd = [count](qsizetype k) { return ParallelChunks::chunkEnd(k, count); };
    const auto encode = [&](qsizetype k) {
        wave[k % wave.size()]
                = encodeChunk<Encoder>(lines, chunkBegin(k), chunkEnd(k), makeEncoder);
    };

    Pass pass = LineWriter::Written;
    const auto handOver = [&](qsizetype k) {
        Chunk &chunk = wave[k % wave.size()];
        if (!chunk.encodable) {
            pass = LineWriter::Unencodable;
            return false;
        }
        for (int i = int(chunkBegin(k)); i < chunkEnd(k); ++i) {
            if (i > reported) {
                if (!progress.lineDone(i)) {
                    pass = LineWriter::Stopped;
                    return false;
                }
                reported = i;
            } else if (i % 100 == 0 && progress.stopRequested()) {
                pass = LineWriter::Stopped;
                return false;
            }
        }
        if (!writer.write(std::move(chunk.bytes))) {
            pass = LineWriter::Failed;
            return false;
        }
        return true;
    };
    ParallelChunks::run(chunkCount, int(wave.size()), encode, handOver);
    return pass;
}

} // namespace

struct LineWriter::Private
{
    std::unique_ptr<QIODevice> owned;
    QIODevice *device = nullptr;
    std::unique_ptr<ReplacementFile> replacement;
    std::unique_ptr<ChunkWriter> writer;
    bool asUtf8 = false;
    int reported = -1;
    QString error;
};

LineWriter::LineWriter() : LineWriter(Options()) { }

LineWriter::LineWriter(Options options) : m_options(options), d(std::make_unique<Private>()) { }

LineWriter::~LineWriter()
{
    cancel();
}

#ifdef Q_OS_WIN
// File names are UTF-16: bytes are taken as the local code page has them.
bool LineWriter::open(const QByteArray &fileName)
{
    return open(QFile::decodeName(fileName));
}

bool LineWriter::open(const QString &fileName)
#else
bool LineWriter::open(const QString &fileName)
{
    return open(QFile::encodeName(fileName));
}

bool LineWriter::open(const QByteArray &fileName)
#endif
{
    cancel();
    if (fileName.isEmpty())
        return fail(QStringLiteral("No file name specified"));

    // The name is looked up once, and what is opened or replaced is what that lookup found.
    auto replacement = std::make_unique<ReplacementFile>(fileName);
    const auto refused = [&] {
        QString reason = replacement->errorString();
        const auto folder = replacement->folder();
#ifdef Q_OS_WIN
        if (replacement->folderRefused()) {
            const QString shownFolder = QDir(folder).absolutePath();
#else
        if (::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS) != 0) {
            const QString shownFolder = QDir(QFile::decodeName(folder)).absolutePath();
#endif
            reason = QCoreApplication::translate("FormNumProcess", "无法在文件夹“%1”中创建文件：%2")
                             .arg(QDir::toNativeSeparators(shownFolder), reason);
        }
        return fail(reason);
    };
    if (!replacement->locate())
        return refused();
    const ReplacementFile::Kind kind = replacement->kind();
    if (kind == ReplacementFile::Directory
        || (kind == ReplacementFile::Other && m_options.targets == RegularFilesOnly)) {
#ifdef Q_OS_WIN
        const QString shownName = QDir::toNativeSeparators(fileName);
#else
        const QString shownName = QDir::toNativeSeparators(QFile::decodeName(fileName));
#endif
        // The form shows the reasons: they are translated as its own texts.
        return fail(
                QCoreApplication::translate("FormNumProcess", "“%1”不是普通文件").arg(shownName));
    }
    if (kind == ReplacementFile::Other) {
        // A device or a pipe cannot be swapped for a new file, and must not be: write to it. Not
        // through QFile's open, which would wait on for a FIFO's reader after a signal.
        const int fd = replacement->openInPlace();
        if (fd < 0)
            return fail(replacement->errorString());
        auto file = std::make_unique<QFile>();
        if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                        QFileDevice::AutoCloseHandle)) {
#ifdef Q_OS_WIN
            ::_close(fd);
#else
            ::close(fd);
#endif
            return fail(file->errorString());
        }
        d->owned = std::move(file);
        return start(d->owned.get());
    }
    if (!replacement->open())
        return refused();
    d->replacement = std::move(replacement);
    return start(&d->replacement->device());
}

bool LineWriter::open(QIODevice *device)
{
    cancel();
    if (!device || !device->isWritable())
        return fail(QStringLiteral("Device not open for writing"));
    return start(device);
}

bool LineWriter::start(QIODevice *device)
{
    d->device = device;
    d->asUtf8 = false;
    d->reported = -1;
    d->error.clear();
    d->writer = std::make_unique<ChunkWriter>(*device, 2 * QThread::idealThreadCount());
    return true;
}

bool LineWriter::fail(const QString &reason)
{
    d->error = reason;
    return false;
}

template <typename Use>
auto LineWriter::withEncoder(Use use) const
{
    const QByteArrayView lineEnd
            = m_options.crLf ? QByteArrayView("\r\n", 2) : QByteArrayView("\n", 1);
    if (d->asUtf8 || (m_options.encodingName.isEmpty() && isUtf8(m_options.encoding)))
        return use([lineEnd] { return Utf8LineEncoder(lineEnd); });
#ifdef Q_OS_WIN
    const UINT codePage = !m_options.encodingName.isEmpty()
            ? codePageNamed(m_options.encodingName)
            : m_options.encoding == QStringConverter::System ? GetACP() : 0;
    if (codePage != 0)
        return use([codePage, lineEnd] { return CodePageLineEncoder(codePage, lineEnd); });
#endif
    const QStringView lineEndText = m_options.crLf ? QStringView(u"\r\n") : QStringView(u"\n");
    if (!m_options.encodingName.isEmpty()) {
        return use(
                [this, lineEndText] { return QtLineEncoder(m_options.encodingName, lineEndText); });
    }
    return use([this, lineEndText] { return QtLineEncoder(m_options.encoding, lineEndText); });
}

bool LineWriter::checkOpen()
{
    if (d->writer)
        return true;
    if (d->error.isEmpty())
        d->error = QStringLiteral("Not open");
    return false;
}

LineWriter::Status LineWriter::write(const QStringList &lines, LineProgress *progress)
{
    if (!checkOpen())
        return Failed;
    LineProgress none;
    LineProgress &report = progress ? *progress : none;
    if (!progress)
        d->reported = -1;
    const Status status = withEncoder([&](const auto &makeEncoder) {
        using Encoder = decltype(makeEncoder());
        return writeLines<Encoder>(lines, makeEncoder, *d->writer, report, d->reported);
    });
    if (status == Failed)
        d->error = d->writer->errorString();
    return status;
}

QByteArray LineWriter::encode(const QStringList &lines, bool *encodable) const
{
    Chunk chunk = withEncoder([&](const auto &makeEncoder) {
        using Encoder = decltype(makeEncoder());
        return encodeChunk<Encoder>(lines, 0, lines.size(), makeEncoder);
    });
    if (encodable)
        *encodable = chunk.encodable;
    return chunk.encodable ? std::move(chunk.bytes) : QByteArray();
}

LineWriter::Status LineWriter::writeEncoded(QByteArray bytes)
{
    if (!checkOpen())
        return Failed;
    if (d->writer->write(std::move(bytes)))
        return Written;
    d->error = d->writer->errorString();
    return Failed;
}

bool LineWriter::restartAsUtf8()
{
    if (!d->writer || !d->writer->restart()
        || !d->writer->write(QByteArray(Utf8Bom.data(), Utf8Bom.size()))) {
        if (d->writer)
            d->error = d->writer->errorString();
        return false;
    }
    d->asUtf8 = true;
    return true;
}

bool LineWriter::writtenAsUtf8() const
{
    return d->asUtf8;
}

bool LineWriter::commit()
{
    if (!checkOpen())
        return false;
    const bool written = d->writer->wait();
    // The reason is read before anything else can overwrite it.
    const QString writeError = d->writer->errorString();
    d->writer.reset();
    QIODevice *device = d->device;
    d->device = nullptr;
    if (!written) {
        cancel();
        return fail(writeError);
    }
    bool committed;
    QString reason;
    if (d->replacement) {
        committed = d->replacement->commit();
        reason = d->replacement->errorString();
    } else {
        // Sockets and the like hold data back; a file device on a pipe writes at once.
        committed = !device->bytesToWrite() || device->waitForBytesWritten(-1);
        if (auto *file = qobject_cast<QFileDevice *>(device))
            committed = file->flush() && committed;
        if (d->owned)
            d->owned->close();
        if (auto *file = qobject_cast<QFileDevice *>(device);
            file && file->error() != QFileDevice::NoError)
            committed = false;
        reason = device->errorString();
    }
    d->owned.reset();
    d->replacement.reset();
    return committed || fail(reason);
}

void LineWriter::cancel()
{
    // The writing thread lets go of the device first.
    d->writer.reset();
    d->replacement.reset();
    d->owned.reset();
    d->device = nullptr;
}

QString LineWriter::errorString() const
{
    return d->error;
}

ExportResult exportLines(const QStringList &lines, const QString &fileName, LineProgress &progress,
                         QStringConverter::Encoding encoding, QIODevice *device)
{
    LineWriter writer({ encoding, true, LineWriter::RegularFilesOnly });
    if (!(device ? writer.open(device) : writer.open(fileName)))
        return { ExportResult::Failed, writer.errorString() };

    progress.start(int(lines.size()));
    LineWriter::Status status = writer.write(lines, &progress);
    if (status == LineWriter::Unencodable) {
        // Rather than replace a character the encoding lacks, write every line in UTF-8.
        status = writer.restartAsUtf8() ? writer.write(lines, &progress) : LineWriter::Failed;
    }
    switch (status) {
    case LineWriter::Written:
        break;
    case LineWriter::Stopped:
        writer.cancel();
        return { ExportResult::Stopped, QString() };
    case LineWriter::Unencodable:
    case LineWriter::Failed:
        writer.cancel();
        return { ExportResult::Failed, writer.errorString() };
    }
    if (!writer.commit())
        return { ExportResult::Failed, writer.errorString() };
    return { writer.writtenAsUtf8() ? ExportResult::WrittenAsUtf8 : ExportResult::Written,
             QString() };
}
