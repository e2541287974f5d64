#include "exportwriter.h"

#include "linewriter.h"

#include "common/lineprogress.h"

namespace {

ExportResult failed(const LineWriter &writer, const QString &fileName)
{
    ExportResult result { ExportResult::Failed, writer.errorString(), TaskResult() };
    switch (writer.error()) {
    case LineWriter::NotRegularFile:
        result.failure = TaskResult(TaskResult::Code::NotRegularFile);
        result.failure.setPath(writer.errorPath());
        break;
    case LineWriter::CannotCreateFile:
        result.failure = TaskResult(TaskResult::Code::CannotCreateFile);
        result.failure.setPath(writer.errorPath());
        break;
    case LineWriter::NoError:
    case LineWriter::SystemError:
        result.failure = TaskResult(TaskResult::Code::WriteFailed);
        result.failure.setPath(fileName);
        break;
    }
    result.failure.setSystemError(writer.systemError());
    return result;
}

} // namespace

ExportResult exportLines(const QStringList &lines, const QString &fileName, LineProgress &progress,
                         QStringConverter::Encoding encoding, QIODevice *device)
{
    LineWriter writer({ encoding, true, LineWriter::RegularFilesOnly });
    if (!(device ? writer.open(device) : writer.open(fileName)))
        return failed(writer, fileName);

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
        return { ExportResult::Stopped, QString(), TaskResult(TaskResult::Code::Stopped) };
    case LineWriter::Unencodable:
    case LineWriter::Failed:
        writer.cancel();
        return failed(writer, fileName);
    }
    if (!writer.commit())
        return failed(writer, fileName);
    return { writer.writtenAsUtf8() ? ExportResult::WrittenAsUtf8 : ExportResult::Written,
             QString(), TaskResult() };
}
