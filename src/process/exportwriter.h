#pragma once

#include "vrxnum_global.h"

#include <QStringConverter>
#include <QStringList>

class LineProgress;

struct VRXNUM_EXPORT ExportResult
{
    enum Status {
        Written, // in the requested encoding
        WrittenAsUtf8, // some line had a character the requested encoding lacks: UTF-8 with BOM
        Failed, // nothing replaced; errorString says why
        Stopped // a stop was requested; nothing replaced
    };

    Status status = Failed;
    QString errorString;
};

// Writes every line followed by CR LF. An existing file is replaced only by a complete new one.
VRXNUM_EXPORT ExportResult exportLines(const QStringList &lines, const QString &fileName,
                                       LineProgress &progress,
                                       QStringConverter::Encoding encoding
                                       = QStringConverter::System);
