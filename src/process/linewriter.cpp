#include "linewriter.h"

#include "chunkwriter.h"
#include "codepagelineencoder.h"
#include "qtlineencoder.h"
#include "replacementfile.h"
#include "utf8lineencoder.h"

#include "common/lineprogress.h"
#include "common/localcodepage.h"
#include "common/parallelchunks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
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
    LineWriter::Error errorKind = LineWriter::NoError;
    QString errorPath;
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
            fail(reason);
            d->errorKind = CannotCreateFile;
            d->errorPath = QDir::toNativeSeparators(shownFolder);
            return false;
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
        fail(QString());
        d->errorKind = NotRegularFile;
        d->errorPath = shownName;
        return false;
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
    d->errorKind = NoError;
    d->errorPath.clear();
    d->writer = std::make_unique<ChunkWriter>(*device, 2 * QThread::idealThreadCount());
    return true;
}

bool LineWriter::fail(const QString &reason)
{
    d->error = reason;
    d->errorKind = SystemError;
    d->errorPath.clear();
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
    const UINT codePage = !m_options.encodingName.isEmpty()  ? codePageNamed(m_options.encodingName)
            : m_options.encoding == QStringConverter::System ? GetACP()
                                                             : 0;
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
    switch (d->errorKind) {
    case NotRegularFile:
        return QCoreApplication::translate("LineWriter", "“%1”不是普通文件").arg(d->errorPath);
    case CannotCreateFile:
        return QCoreApplication::translate("LineWriter", "无法在文件夹“%1”中创建文件：%2")
                .arg(d->errorPath, d->error);
    case NoError:
    case SystemError:
        break;
    }
    return d->error;
}

LineWriter::Error LineWriter::error() const
{
    // A write that failed says so with the system's reason alone.
    if (d->errorKind == NoError && !d->error.isEmpty())
        return SystemError;
    return d->errorKind;
}

QString LineWriter::errorPath() const
{
    return d->errorPath;
}

QString LineWriter::systemError() const
{
    return d->error;
}
