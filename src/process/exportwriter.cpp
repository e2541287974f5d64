#include "exportwriter.h"

#include "files/localcodepage.h"
#include "lineprogress.h"
#include "parallelchunks.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

namespace {

constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF", 3);
constexpr QByteArrayView CrLf("\r\n", 2);

bool isUtf8(QStringConverter::Encoding encoding)
{
    return encoding == QStringConverter::Utf8
            || (encoding == QStringConverter::System && LocalCodePage::isUtf8());
}

ExportResult failure(const QString &errorString)
{
    return { ExportResult::Failed, errorString };
}

// Writes the encoded chunks to the file in order on a thread of its own, so that encoding and
// the disk work at the same time.
class ChunkWriter
{
public:
    ChunkWriter(QFileDevice &device, int maxQueued)
        : m_device(device), m_maxQueued(maxQueued), m_thread([this] { writeChunks(); })
    {
    }

    ~ChunkWriter()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Queues the bytes, waiting while the queue is full; false once a write has failed.
    bool write(QByteArray bytes)
    {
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
        return m_device.seek(0) && m_device.resize(0);
    }

private:
    void writeChunks()
    {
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

            const bool written = !m_failed && m_device.write(bytes) == bytes.size();
#ifdef Q_OS_LINUX
            // Start putting the chunk on the disk now, so that the flush before the new file
            // replaces the old one finds little left to do. Only a hint: a pipe refuses it.
            if (written)
                ::sync_file_range(m_device.handle(), offset, bytes.size(), SYNC_FILE_RANGE_WRITE);
#endif
            lock.lock();
            m_fileSize = offset + bytes.size();
            m_failed = m_failed || !written;
            m_busy = false;
            if (m_failed)
                m_queue.clear();
            m_wake.notify_all();
        }
    }

    QFileDevice &m_device;
    const int m_maxQueued;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    qint64 m_fileSize = 0;
    bool m_busy = false;
    bool m_failed = false;
    bool m_quit = false;

    std::thread m_thread;
};

// Writes UTF-8 itself: Qt's encoder builds a temporary array on every call, which costs more
// than encoding the short lines of a list. A lone surrogate becomes U+FFFD, as with Qt.
class Utf8LineEncoder
{
public:
    static qsizetype maxSize(qsizetype length) { return 3 * length + CrLf.size(); }

    static bool append(char *&out, QStringView line)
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
        std::memcpy(o, CrLf.data(), CrLf.size());
        out = o + CrLf.size();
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
};

// Any other encoding, through Qt; append() fails once a character had no representation.
class QtLineEncoder
{
public:
    explicit QtLineEncoder(QStringConverter::Encoding encoding)
        : m_encoder(encoding), m_lineEnd(QStringEncoder(encoding).encode(u"\r\n"))
    {
    }

    qsizetype maxSize(qsizetype length) const { return m_encoder.requiredSpace(length + 2); }

    bool append(char *&out, QStringView line)
    {
        out = m_encoder.appendToBuffer(out, line);
        // A surrogate at the end of a line must not pair up with one that starts the next line:
        // the line end goes through the encoder then, which writes the half as unencodable.
        if (!line.isEmpty() && line.back().isHighSurrogate()) {
            out = m_encoder.appendToBuffer(out, u"\r\n");
        } else {
            std::memcpy(out, m_lineEnd.constData(), m_lineEnd.size());
            out += m_lineEnd.size();
        }
        return !m_encoder.hasError();
    }

private:
    QStringEncoder m_encoder;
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

enum class Pass { Written, Unencodable, Stopped, Failed };

// Encodes a wave of chunks at a time, then hands them to the writer in order while the next
// wave is encoded. Lines up to reported were reported by an earlier pass over the same list and
// are not reported again; a stop request is still honoured.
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

    Pass pass = Pass::Written;
    const auto handOver = [&](qsizetype k) {
        Chunk &chunk = wave[k % wave.size()];
        if (!chunk.encodable) {
            pass = Pass::Unencodable;
            return false;
        }
        for (int i = int(chunkBegin(k)); i < chunkEnd(k); ++i) {
            if (i > reported) {
                if (!progress.lineDone(i)) {
                    pass = Pass::Stopped;
                    return false;
                }
                reported = i;
            } else if (i % 100 == 0 && progress.stopRequested()) {
                pass = Pass::Stopped;
                return false;
            }
        }
        if (!writer.write(std::move(chunk.bytes))) {
            pass = Pass::Failed;
            return false;
        }
        return true;
    };
    if (!ParallelChunks::run(chunkCount, encode, handOver))
        return pass;
    return writer.wait() ? Pass::Written : Pass::Failed;
}

} // namespace

ExportResult exportLines(const QStringList &lines, const QString &fileName, LineProgress &progress,
                         QStringConverter::Encoding encoding)
{
    if (fileName.isEmpty())
        return failure(QStringLiteral("No file name specified"));

    // A device or a pipe cannot be swapped for a new file, and must not be: write to it directly.
    std::unique_ptr<QFileDevice> file;
    QSaveFile *saveFile = nullptr;
    const QFileInfo target(fileName);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        file = std::make_unique<QFile>(fileName);
    } else {
        auto newFile = std::make_unique<QSaveFile>(fileName);
        newFile->setDirectWriteFallback(true);
        saveFile = newFile.get();
        file = std::move(newFile);
    }
    if (!file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failure(file->errorString());

    progress.start(int(lines.size()));

    ChunkWriter writer(*file,
                       2 * ParallelChunks::waveSize(ParallelChunks::chunkCount(lines.size())));
    int reported = -1;
    bool asUtf8 = false;
    const auto utf8 = [] { return Utf8LineEncoder(); };
    Pass pass;
    if (isUtf8(encoding)) {
        pass = writeLines<Utf8LineEncoder>(lines, utf8, writer, progress, reported);
    } else {
        const auto local = [encoding] { return QtLineEncoder(encoding); };
        pass = writeLines<QtLineEncoder>(lines, local, writer, progress, reported);
        if (pass == Pass::Unencodable) {
            // Rather than replace a character the encoding lacks, write every line in UTF-8.
            asUtf8 = true;
            if (writer.restart() && writer.write(QByteArray(Utf8Bom.data(), Utf8Bom.size())))
                pass = writeLines<Utf8LineEncoder>(lines, utf8, writer, progress, reported);
            else
                pass = Pass::Failed;
        }
    }

    // The file is ours again only once the writing thread is done with it.
    writer.wait();
    switch (pass) {
    case Pass::Written:
        break;
    case Pass::Stopped:
        if (saveFile)
            saveFile->cancelWriting();
        return { ExportResult::Stopped, QString() };
    case Pass::Unencodable:
    case Pass::Failed:
        if (saveFile)
            saveFile->cancelWriting();
        return failure(file->errorString());
    }

    if (saveFile) {
        if (!saveFile->commit())
            return failure(saveFile->errorString());
    } else {
        file->close();
        if (file->error() != QFileDevice::NoError)
            return failure(file->errorString());
    }
    return { asUtf8 ? ExportResult::WrittenAsUtf8 : ExportResult::Written, QString() };
}
