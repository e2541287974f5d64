#include "exportwriter.h"

#include "lineprogress.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>

#include <cstring>
#include <memory>

namespace {

constexpr qsizetype BlockSize = 4 * 1024 * 1024;
constexpr QByteArrayView Utf8Bom("\xEF\xBB\xBF", 3);

bool isUtf8(QStringConverter::Encoding encoding)
{
    if (encoding == QStringConverter::Utf8)
        return true;
    if (encoding != QStringConverter::System)
        return false;
    static const bool localIsUtf8 = [] {
        const QString probe = QStringLiteral(u"\u00e9\u4e2d");
        QStringEncoder local(QStringConverter::System);
        return QByteArray(local.encode(probe)) == probe.toUtf8();
    }();
    return localIsUtf8;
}

ExportResult failure(const QString &errorString)
{
    return { ExportResult::Failed, errorString };
}

// Encodes lines into one large block and hands it to the file whenever it is full.
class BlockWriter
{
public:
    explicit BlockWriter(QFileDevice &device)
        : m_device(device), m_block(BlockSize, Qt::Uninitialized)
    {
        m_out = m_block.data();
    }

    // Makes room for at least size more bytes; false when the device would not take the block.
    bool reserve(qsizetype size)
    {
        if (m_block.constData() + m_block.size() - m_out >= size)
            return true;
        if (!flush())
            return false;
        if (m_block.size() < size)
            m_block.resize(size);
        m_out = m_block.data();
        return true;
    }

    char *&out() { return m_out; }

    void append(QByteArrayView bytes)
    {
        std::memcpy(m_out, bytes.data(), bytes.size());
        m_out += bytes.size();
    }

    bool flush()
    {
        const qint64 size = m_out - m_block.constData();
        m_out = m_block.data();
        if (size == 0)
            return true;
        m_written += size;
        return m_device.write(m_block.constData(), size) == size;
    }

    // Forgets everything, written or not, so that the file can be written again from its start.
    bool restart()
    {
        m_out = m_block.data();
        if (m_written == 0)
            return true;
        m_written = 0;
        return m_device.seek(0) && m_device.resize(0);
    }

private:
    QFileDevice &m_device;
    QByteArray m_block;
    char *m_out = nullptr;
    qint64 m_written = 0;
};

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

    const auto abandon = [&] {
        if (saveFile)
            saveFile->cancelWriting();
    };

    const int count = int(lines.size());
    progress.start(count);

    QStringEncoder encoder(encoding);
    QByteArray lineEnd = QStringEncoder(encoding).encode(u"\r\n");
    bool asUtf8 = false;
    BlockWriter writer(*file);
    // After a restart in UTF-8 the lines already reported are written again without reporting
    // them twice.
    int reported = -1;
    for (int i = 0; i < count; ++i) {
        const QString &line = lines.at(i);
        if (!writer.reserve(encoder.requiredSpace(line.size() + 2))) {
            abandon();
            return failure(file->errorString());
        }
        writer.out() = encoder.appendToBuffer(writer.out(), line);
        // A surrogate at the end of a line must not pair up with one that starts the next line:
        // the line end goes through the encoder then, which writes the half as unencodable.
        const bool pendingHalf = !line.isEmpty() && line.back().isHighSurrogate();
        if (pendingHalf)
            writer.out() = encoder.appendToBuffer(writer.out(), u"\r\n");
        if (encoder.hasError() && !asUtf8 && !isUtf8(encoding)) {
            // Rather than replace a character the encoding lacks, write every line in UTF-8.
            asUtf8 = true;
            encoder = QStringEncoder(QStringConverter::Utf8);
            lineEnd = QByteArrayLiteral("\r\n");
            if (!writer.restart()) {
                abandon();
                return failure(file->errorString());
            }
            writer.append(Utf8Bom);
            i = -1;
            continue;
        }
        if (!pendingHalf)
            writer.append(lineEnd);
        if (i > reported) {
            if (!progress.lineDone(i)) {
                abandon();
                return { ExportResult::Stopped, QString() };
            }
            reported = i;
        } else if (i % 100 == 0 && progress.stopRequested()) {
            abandon();
            return { ExportResult::Stopped, QString() };
        }
    }

    if (!writer.flush()) {
        abandon();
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
