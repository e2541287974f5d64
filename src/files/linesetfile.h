#pragma once

#include "common/lineset.h"
#include "files/filekind.h"
#include "files/linereader.h"

#include <QString>
#include <QStringList>

#include <functional>

class LineProgress;
class QIODevice;

// Fills a set from a file, read as the import and the command-line tool read their input: any
// encoding, decided from the file's own bytes (or forced), each line as the form would show it.
namespace LineSetFile {

struct Options
{
    // Empty: decided from the data; otherwise a name that LineReader::canRead() takes.
    QByteArray encoding;
    // What becomes of each block of the file's lines before they go into the set, such as the
    // steps that the lines held against the set went through. Called on several threads at
    // once, each with lines of its own.
    std::function<QStringList(QStringList lines)> transform;
};

struct Result
{
    enum Status {
        Loaded,
        // The progress's stop flag was set; the set holds part of the file.
        Stopped,
        // The file could not be opened: reason says why.
        OpenFailed,
        // The file is a folder, a FIFO or a device, and was left unopened.
        NotRegularFile,
        // The file is surely not text (see FileKind); nothing was read into the set.
        NotText,
        // Reading failed on the way, with the system's reason; the set holds part of the file.
        ReadFailed,
    };

    Status status = Loaded;
    QString reason;
    FileKind::Kind kind = FileKind::Text; // what a NotText file looks like
    LineReader::Format format;
    qint64 lineCount = 0; // the file's lines, before any transform
    // Lines that held bytes their encoding does not allow, read as U+FFFD, and valid UTF-8 lines
    // read in the fallback encoding (see LineReader::decodeBlock).
    qint64 invalidLines = 0;
    qint64 fallbackLines = 0;
};

// Adds the lines of the device, open for reading, from its current position to its end. A
// sequential device (a pipe) is read into memory first, as its encoding may be known only at
// its end. progress counts the file's lines and gives the stop flag, looked at between blocks.
Result load(QIODevice &device, LineSet &set, LineProgress &progress, const Options &options = {});
// The same for the file of that name; a folder, FIFO or device is refused unopened.
Result load(const QString &fileName, LineSet &set, LineProgress &progress,
            const Options &options = {});

} // namespace LineSetFile
