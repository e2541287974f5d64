#pragma once

#include "process/linewriter.h"

#include <QByteArray>
#include <QStringList>

// The lines as the output has them: in the writer's encoding, or on Windows in a code page that
// Qt cannot convert, with the writer's line ends, handed to it encoded.
class OutputLines
{
public:
    // codePage 0: the writer's own encoding.
    OutputLines(LineWriter &writer, bool crLf, unsigned codePage);

    // What LineWriter::encode() gives. Thread-safe.
    QByteArray encode(const QStringList &lines, bool *encodable) const;
    LineWriter::Status write(const QStringList &lines);

private:
    LineWriter &m_writer;
    const bool m_crLf;
    const unsigned m_codePage;
};
