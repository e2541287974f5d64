#include "importfile.h"
#include "importfile_p.h"

#include "filekind.h"
#include "linereader.h"

#include "common/systemmemory.h"
#include "common/taskstop.h"
#include "model/numbermodel.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <new>

namespace {

void logFailure(const TaskResult &result)
{
    const QDateTime now = QDateTime::currentDateTime();
    qDebug().nospace() << now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ' '
                       << result.errorString() << ' ';
}

ImportFilePrivate::DeviceFactory &defaultDeviceFactory()
{
    static ImportFilePrivate::DeviceFactory factory;
    return factory;
}

ImportFilePrivate::MemoryProbe &defaultMemoryProbe()
{
    static ImportFilePrivate::MemoryProbe probe;
    return probe;
}

ImportFilePrivate::MemoryProbe &defaultTotalProbe()
{
    static ImportFilePrivate::MemoryProbe probe;
    return probe;
}

TaskResult failure(TaskResult::Code code, const QString &fileName, const QString &reason = {})
{
    TaskResult result(code);
    result.setPath(fileName);
    result.setSystemError(reason);
    return result;
}

// The result's wording names what a file that is no text looks like by these numbers.
static_assert(FileKind::Zip == 1 && FileKind::OfficeLegacy == 2 && FileKind::Pdf == 3
              && FileKind::Image == 4 && FileKind::Archive == 5 && FileKind::Executable == 6
              && FileKind::Binary == 7);

} // namespace

ImportFilePrivate::ImportFilePrivate(ImportFile *q)
    : q(q), model(new NumberModel(nullptr)), deviceFactory(defaultDeviceFactory()),
      memoryProbe(defaultMemoryProbe()), totalProbe(defaultTotalProbe())
{
}

void ImportFilePrivate::setDefaultDeviceFactory(DeviceFactory factory)
{
    defaultDeviceFactory() = std::move(factory);
}

void ImportFilePrivate::setDefaultMemoryProbe(MemoryProbe available, MemoryProbe total)
{
    defaultMemoryProbe() = std::move(available);
    defaultTotalProbe() = std::move(total);
}

std::optional<qint64> ImportFilePrivate::memoryAvailable() const
{
    return memoryProbe ? memoryProbe() : ImportFile::availableMemory();
}

std::optional<qint64> ImportFilePrivate::memoryTotal() const
{
    if (memoryProbe)
        return totalProbe ? totalProbe() : std::nullopt;
    return SystemMemory::total();
}

qint64 ImportFilePrivate::memoryHeadroom() const
{
    const std::optional<qint64> total = memoryTotal();
    return total ? *total / 8 : 0;
}

ImportFile::ImportFile(QObject *parent) : QThread(parent), d(new ImportFilePrivate(this))
{
    // The model and the result are queued to the form's thread, which needs their types by name.
    qRegisterMetaType<NumberModel *>();
    qRegisterMetaType<TaskResult>();
}

ImportFile::~ImportFile() = default;

void ImportFile::setFileName(const QString &fileName)
{
    d->fileName = fileName;
}

void ImportFile::stop()
{
    TaskStop::request(*this, d->stop);
}

NumberModel *ImportFile::model() const
{
    return d->model;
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
    TaskStop::begin(*this, d->stop);
    TaskResult result;
    // The one place that catches: an allocation that failed must not end the host. What was
    // built is freed on the way here, and the list stays as it was.
    try {
        result = d->import();
    } catch (const std::bad_alloc &) {
        result = failure(TaskResult::Code::OutOfMemory, d->fileName);
    }
    switch (result.code()) {
    case TaskResult::Code::Done:
        Q_EMIT dataRead(d->model);
        break;
    case TaskResult::Code::Stopped:
    case TaskResult::Code::NothingToDo:
        break;
    case TaskResult::Code::OpenFailed:
        logFailure(result);
        Q_EMIT openFailed(d->fileName, result.systemError());
        break;
    case TaskResult::Code::NotRegularFile:
        logFailure(result);
        Q_EMIT openFailed(d->fileName, result.errorString());
        break;
    case TaskResult::Code::ReadFailed:
    case TaskResult::Code::OutOfMemory:
        logFailure(result);
        Q_EMIT readFailed(d->fileName, result.errorString());
        break;
    default:
        logFailure(result);
        Q_EMIT refused(result.errorString());
        break;
    }
    Q_EMIT finished(result);
}

TaskResult ImportFilePrivate::import()
{
    const TaskResult stopped(TaskResult::Code::Stopped);
    if (stop)
        return stopped;

    // Only regular files: opening a FIFO blocks until a writer comes, and a device may never end.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        return failure(TaskResult::Code::NotRegularFile, fileName);

    // Opened before anything else, so that a file that cannot be read costs nothing.
    std::unique_ptr<QIODevice> file
            = deviceFactory ? deviceFactory(fileName) : std::make_unique<QFile>(fileName);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return failure(TaskResult::Code::OpenFailed, fileName, file->errorString());

    // A spreadsheet or a document read as text is lines of garbage: the list stays instead.
    if (const FileKind::Kind kind = FileKind::of(file->peek(FileKind::HeadSize));
        kind != FileKind::Text) {
        TaskResult result = failure(TaskResult::Code::NotText, fileName);
        result.setFileKind(kind);
        return result;
    }
    if (stop)
        return stopped;
    const std::optional<LineReader::Scan> scan = LineReader::scan(*file, &stop);
    if (stop)
        return stopped;
    if (!scan)
        return failure(TaskResult::Code::ReadFailed, fileName, file->errorString());

    // The form counts its rows in ints.
    if (scan->lineCount() > std::numeric_limits<int>::max()) {
        TaskResult result = failure(TaskResult::Code::TooManyLines, fileName);
        result.setLineCount(scan->lineCount());
        return result;
    }

    std::optional<qint64> available = memoryAvailable();
    const qint64 needed = ImportFile::estimatedMemory(scan->lineCount(), scan->census.byteCount(),
                                                      scan->format.unitSize);
    // Memory held elsewhere for later (the lists kept to undo changes) goes before the import
    // runs short, or leaves too little for the rest of the system.
    if (available && memoryReleaser) {
        const qint64 wanted = needed + memoryHeadroom() - *available;
        if (wanted > 0)
            *available += memoryReleaser(std::max<qint64>(0, needed - *available), wanted);
    }
    if (available && needed > *available) {
        TaskResult result = failure(TaskResult::Code::NotEnoughMemory, fileName);
        result.setMemory(needed, *available);
        return result;
    }

    // The old list stays until the new one is complete, so that any failure keeps it.
    qint64 readAsFallbackLines = 0;
    std::optional<QStringList> lines = LineReader::readLines(
            *file, *scan, &stop, LineReader::DefaultChunkSize, &readAsFallbackLines);
    if (stop)
        return stopped;
    if (!lines)
        return failure(TaskResult::Code::ReadFailed, fileName, file->errorString());
    TaskResult result;
    result.setPath(fileName);
    result.setLineCount(lines->size());
    model->setNumberList(std::move(*lines));
    if (readAsFallbackLines > 0)
        Q_EMIT q->readAsFallback(readAsFallbackLines, QString::fromLatin1(scan->format.encoding));
    return result;
}
