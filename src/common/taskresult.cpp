#include "taskresult.h"

#include <QCoreApplication>
#include <QDir>

#include <iterator>
#include <limits>

class TaskResultData : public QSharedData
{
public:
    TaskResult::Code code = TaskResult::Code::Done;
    QString path;
    QString systemError;
    qint64 lineCount = 0;
    qint64 bytesNeeded = 0;
    qint64 bytesAvailable = 0;
    int fileKind = 0;
};

namespace {

constexpr qint64 MiB = 1024 * 1024;

// By the reader's file kinds, in their order: text, ZIP, Office 97-2003, PDF, image, archive,
// program, other binary data.
const char *const contentNames[] = {
    QT_TRANSLATE_NOOP("TaskResult", "二进制数据"),
    QT_TRANSLATE_NOOP("TaskResult", "ZIP格式的文件（如Excel的.xlsx、Word的.docx）"),
    QT_TRANSLATE_NOOP("TaskResult", "Office 97-2003文档（如Excel的.xls、Word的.doc）"),
    QT_TRANSLATE_NOOP("TaskResult", "PDF文档"),
    QT_TRANSLATE_NOOP("TaskResult", "图片"),
    QT_TRANSLATE_NOOP("TaskResult", "压缩文件"),
    QT_TRANSLATE_NOOP("TaskResult", "程序文件"),
};

QString tr(const char *text)
{
    return QCoreApplication::translate("TaskResult", text);
}

} // namespace

TaskResult::TaskResult() : d(new TaskResultData) { }

TaskResult::TaskResult(Code code) : d(new TaskResultData)
{
    d->code = code;
}

TaskResult::TaskResult(const TaskResult &other) = default;
TaskResult::TaskResult(TaskResult &&other) noexcept = default;
TaskResult &TaskResult::operator=(const TaskResult &other) = default;
TaskResult &TaskResult::operator=(TaskResult &&other) noexcept = default;
TaskResult::~TaskResult() = default;

TaskResult::Code TaskResult::code() const
{
    return d->code;
}

bool TaskResult::succeeded() const
{
    return d->code == Code::Done;
}

QString TaskResult::path() const
{
    return d->path;
}

void TaskResult::setPath(const QString &path)
{
    d->path = path;
}

QString TaskResult::systemError() const
{
    return d->systemError;
}

void TaskResult::setSystemError(const QString &reason)
{
    d->systemError = reason;
}

qint64 TaskResult::lineCount() const
{
    return d->lineCount;
}

void TaskResult::setLineCount(qint64 lineCount)
{
    d->lineCount = lineCount;
}

qint64 TaskResult::bytesNeeded() const
{
    return d->bytesNeeded;
}

qint64 TaskResult::bytesAvailable() const
{
    return d->bytesAvailable;
}

void TaskResult::setMemory(qint64 needed, qint64 available)
{
    d->bytesNeeded = needed;
    d->bytesAvailable = available;
}

int TaskResult::fileKind() const
{
    return d->fileKind;
}

void TaskResult::setFileKind(int kind)
{
    d->fileKind = kind;
}

QString TaskResult::errorString() const
{
    const QString shownPath = QDir::toNativeSeparators(d->path);
    switch (d->code) {
    case Code::Done:
    case Code::Stopped:
    case Code::NothingToDo:
        return QString();
    case Code::OpenFailed:
    case Code::ReadFailed:
    case Code::WriteFailed:
        return d->systemError;
    case Code::NotRegularFile:
        return tr("不是普通文件");
    case Code::NotText: {
        const bool named = d->fileKind > 0 && d->fileKind < int(std::size(contentNames));
        return tr("文件“%1”不是文本文件，看起来是%2。请在原来的程序中把它另存为文本文件（."
                  "txt）或CSV"
                  "文件后再导入。")
                .arg(shownPath, tr(contentNames[named ? d->fileKind : 0]));
    }
    case Code::TooManyLines:
        return tr("文件“%1”有%2行，超过列表最多可容纳的%3行，无法导入")
                .arg(shownPath)
                .arg(d->lineCount)
                .arg(std::numeric_limits<int>::max());
    case Code::NotEnoughMemory:
        return tr("文件“%1”需要约%2 MB内存，当前可用%3 MB，无法导入")
                .arg(shownPath)
                .arg((d->bytesNeeded + MiB - 1) / MiB)
                .arg(d->bytesAvailable / MiB);
    case Code::OutOfMemory:
        return tr("内存不足");
    case Code::CannotCreateFile:
        return tr("无法在文件夹“%1”中创建文件：%2").arg(shownPath, d->systemError);
    }
    return d->systemError;
}
