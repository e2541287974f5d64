#pragma once

#include "process/numberingplan.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

class LineWriter;

// What LineWriter::encode() gives for the lines after --classify, made without the classified
// lines: a line of ASCII, as numbers are, is copied byte for byte and followed by its fields,
// encoded once for all lines. Other lines, and an output encoding that does not keep ASCII as it
// is, go through the writer.
class ClassifiedOutput
{
public:
    ClassifiedOutput(const LineWriter &writer, NumberingPlan::Names names);

    QByteArray encode(const QStringList &lines, bool *encodable) const;

private:
    const LineWriter &m_writer;
    const NumberingPlan::Names m_names;
    bool m_keepsAscii = false;
    QByteArray m_lineEnd;
    std::vector<QByteArray> m_fields; // each with the line end
    std::vector<bool> m_encodable;
};
