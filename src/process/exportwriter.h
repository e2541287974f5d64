#pragma once

#include "common/taskresult.h"

#include <QStringConverter>
#include <QStringList>

class LineProgress;
class QIODevice;

struct ExportResult
{
    enum Status {
        // In the requested encoding.
        Written,
        // Some line had a character the requested encoding lacks: UTF-8 with a byte-order mark.
        WrittenAsUtf8,
        // Nothing replaced; errorString says why.
        Failed,
        // A stop was requested; nothing replaced.
        Stopped
    };

    Status status = Failed;
    QString errorString;
    // What failed: WriteFailed, NotRegularFile or CannotCreateFile, with the file or folder it
    // concerns and the system's reason.
    TaskResult failure;
};

// Writes every line followed by CR LF to a regular file. An existing file is replaced only by a
// complete new one; anything else (a pipe, a device, a folder) is refused before it is opened,
// and so is, with EACCES, a link or file that another user put in a sticky folder such as /tmp.
// Given a device open for writing, writes to that instead.
ExportResult exportLines(const QStringList &lines, const QString &fileName, LineProgress &progress,
                         QStringConverter::Encoding encoding = QStringConverter::System,
                         QIODevice *device = nullptr);
