#include "importfile.h"

#include "filekind.h"
#include "linereader.h"

#include "common/systemmemory.h"
#include "common/taskstop.h"
#include "model/numbermodel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <new>

namespace {

void logFailure(const QString &reason)
{
    const QDateTime now = QDateTime::currentDateTime();
    qDebug().nospace() << now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ' ' << reason
                       << ' ';
}

ImportFile::DeviceFactory &defaultDeviceFactory()
{
    static ImportFile::DeviceFactory factory;
    return factory;
}

ImportFile::MemoryProbe &defaultMemoryProbe()
{
    static ImportFile::MemoryProbe probe;
    return probe;
}

ImportFile::MemoryProbe &defaultTotalProbe()
{
    static ImportFile::MemoryProbe probe;
    return probe;
}

constexpr qint64 MiB = 1024 * 1024;

// What the user is told of a file that is surely not text, in the form's words.
QString notTextMessage(const QString &fileName, FileKind::Kind kind)
{
    const char *what = QT_TRANSLATE_NOOP("FormNumProcess", "二进制数据");
    switch (kind) {
    case FileKind::Zip:
        what = QT_TRANSLATE_NOOP("FormNumProcess", "ZIP格式的文件（如Excel的.xlsx、Word的.docx）");
        break;
    case FileKind::OfficeLegacy:
        what = QT_TRANSLATE_NOOP("FormNumProcess",
                                 "Office 97-2003文档（如Excel的.xls、Word的.doc）");
        break;
    case FileKind::Pdf:
        what = QT_TRANSLATE_NOOP("FormNumProcess", "PDF文档");
        break;
    case FileKind::Image:
        what = QT_TRANSLATE_NOOP("FormNumProcess", "图片");
        break;
    case FileKind::Archive:
        what = QT_TRANSLATE_NOOP("FormNumProcess", "压缩文件");
        break;
    case FileKind::Executable:
        what = QT_TRANSLATE_NOOP("FormNumProcess", "程序文件");
        break;
    case FileKind::Text:
    case FileKind::Binary:
        break;
    }
    return QCoreApplication::translate("FormNumProcess",
                                       "文件“%1”不是文本文件，看起来是%2。请在原来的程序中把它另存"
                                       "为文本文件（.txt）或CSV文件后再导入。")
            .arg(QDir::toNativeSeparators(fileName),
                 QCoreApplication::translate("FormNumProcess", what));
}

} // namespace

ImportFile::ImportFile(QObject *parent)
    : QThread(parent), m_model(new NumberModel(nullptr)), m_deviceFactory(defaultDeviceFactory()),
      m_memoryProbe(defaultMemoryProbe()), m_totalProbe(defaultTotalProbe())
{
    // The model is queued to the form's thread, which needs the pointer type by name.
    qRegisterMetaType<NumberModel *>();
}

ImportFile::~ImportFile() = default;

void ImportFile::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

void ImportFile::stop()
{
    TaskStop::request(*this, m_stop);
}

NumberModel *ImportFile::model() const
{
    return m_model;
}

void ImportFile::setDeviceFactory(DeviceFactory factory)
{
    m_deviceFactory = std::move(factory);
}

void ImportFile::setMemoryProbe(MemoryProbe available, MemoryProbe total)
{
    m_memoryProbe = std::move(available);
    m_totalProbe = std::move(total);
}

void ImportFile::setMemoryReleaser(MemoryReleaser releaser)
{
    m_memoryReleaser = std::move(releaser);
}

std::optional<qint64> ImportFile::memoryAvailable() const
{
    return m_memoryProbe ? m_memoryProbe() : availableMemory();
}

std::optional<qint64> ImportFile::memoryTotal() const
{
    if (m_memoryProbe)
        return m_totalProbe ? m_totalProbe() : std::nullopt;
    return SystemMemory::total();
}

qint64 ImportFile::memoryHeadroom() const
{
    const std::optional<qint64> total = memoryTotal();
    return total ? *total / 8 : 0;
}

void ImportFile::setDefaultDeviceFactory(DeviceFactory factory)
{
    defaultDeviceFactory() = std::move(factory);
}

void ImportFile::setDefaultMemoryProbe(MemoryProbe available, MemoryProbe total)
{
    defaultMemoryProbe() = std::move(available);
    defaultTotalProbe() = std::move(total);
}

qint64 ImportFile::estimatedMemory(qint64 lineCount, qint64 byteCount, int unitSize)
{
    // A list entry and a string header take about 72 bytes a line, each character two more.
    // Every unit gives a character at most, a UTF-32 one a surrogate pair.
    const qint64 characters = byteCount / unitSize * (unitSize == 4 ? 2 : 1);
    return 72 * lineCount + 2 * characters;
}

std::optional<qint64> ImportFile::availableMemory()
{
    return SystemMemory::available();
}

void ImportFile::run()
{
    TaskStop::begin(*this, m_stop);
    // The one place that catches: an allocation that failed must not end the host. What was
    // built is freed on the way here, and the list stays as it was.
    try {
        import();
    } catch (const std::bad_alloc &) {
        // The form shows the reasons: they are translated as its own texts.
        const QString reason = QCoreApplication::translate("FormNumProcess", "内存不足");
        logFailure(reason);
        Q_EMIT readFailed(m_fileName, reason);
    }
}

void ImportFile::import()
{
    if (m_stop)
        return;

    // Only regular files: opening a FIFO blocks until a writer comes, and a device may never end.
    const QFileInfo info(m_fileName);
    if (info.exists() && !info.isFile()) {
        const QString reason = QCoreApplication::translate("FormNumProcess", "不是普通文件");
        logFailure(reason);
        Q_EMIT openFailed(m_fileName, reason);
        return;
    }

    // Opened before anything else, so that a file that cannot be read costs nothing.
    std::unique_ptr<QIODevice> file
            = m_deviceFactory ? m_deviceFactory(m_fileName) : std::make_unique<QFile>(m_fileName);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        logFailure(file->errorString());
        Q_EMIT openFailed(m_fileName, file->errorString());
        return;
    }

    const auto failRead = [&] {
        logFailure(file->errorString());
        Q_EMIT readFailed(m_fileName, file->errorString());
    };
    // A spreadsheet or a document read as text is lines of garbage: the list stays instead.
    if (const FileKind::Kind kind = FileKind::of(file->peek(FileKind::HeadSize));
        kind != FileKind::Text) {
        const QString message = notTextMessage(m_fileName, kind);
        logFailure(message);
        Q_EMIT refused(message);
        return;
    }
    if (m_stop)
        return;
    const std::optional<LineReader::Scan> scan = LineReader::scan(*file, &m_stop);
    if (m_stop)
        return;
    if (!scan)
        return failRead();

    // The form counts its rows in ints.
    if (scan->lineCount() > std::numeric_limits<int>::max()) {
        const QString message
                = QCoreApplication::translate("FormNumProcess",
                                              "文件“%1”有%2行，超过列表最多可容纳的%3行，无法导入")
                          .arg(QDir::toNativeSeparators(m_fileName))
                          .arg(scan->lineCount())
                          .arg(std::numeric_limits<int>::max());
        logFailure(message);
        Q_EMIT refused(message);
        return;
    }

    std::optional<qint64> available = memoryAvailable();
    const qint64 needed
            = estimatedMemory(scan->lineCount(), scan->census.byteCount(), scan->format.unitSize);
    // Memory held elsewhere for later (the lists kept to undo changes) goes before the import
    // runs short, or leaves too little for the rest of the system.
    if (available && m_memoryReleaser) {
        const qint64 wanted = needed + memoryHeadroom() - *available;
        if (wanted > 0)
            *available += m_memoryReleaser(std::max<qint64>(0, needed - *available), wanted);
    }
    if (available && needed > *available) {
        const QString message
                = QCoreApplication::translate("FormNumProcess",
                                              "文件“%1”需要约%2 MB内存，当前可用%3 MB，无法导入")
                          .arg(QDir::toNativeSeparators(m_fileName))
                          .arg((needed + MiB - 1) / MiB)
                          .arg(*available / MiB);
        logFailure(message);
        Q_EMIT refused(message);
        return;
    }

    // The old list stays until the new one is complete, so that any failure keeps it.
    qint64 readAsFallbackLines = 0;
    std::optional<QStringList> lines = LineReader::readLines(
            *file, *scan, &m_stop, LineReader::DefaultChunkSize, &readAsFallbackLines);
    if (m_stop)
        return;
    if (!lines)
        return failRead();
    m_model->setNumberList(std::move(*lines));
    if (readAsFallbackLines > 0)
        Q_EMIT readAsFallback(readAsFallbackLines, QString::fromLatin1(scan->format.encoding));
    Q_EMIT dataRead(m_model);
}
