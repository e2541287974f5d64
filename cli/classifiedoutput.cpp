#include "classifiedoutput.h"

#include "process/linewriter.h"

#include <cstring>

ClassifiedOutput::ClassifiedOutput(const LineWriter &writer, NumberingPlan::Names names)
    : m_writer(writer), m_names(names)
{
    bool encodable = true;
    m_lineEnd = writer.encode({ QString() }, &encodable);
    const QString ascii = QStringLiteral("0123456789 azAZ\t~");
    m_keepsAscii = writer.encode({ ascii }, &encodable) == ascii.toLatin1() + m_lineEnd;
    if (!m_keepsAscii)
        return;
    const int count = NumberingPlan::fieldsCount();
    m_fields.reserve(size_t(count));
    m_encodable.reserve(size_t(count));
    for (int index = 0; index < count; ++index) {
        bool fieldEncodable = true;
        // A copy at its size: the encoder's buffer is made for a block of lines, and thousands
        // of fields would each keep a page of one.
        const QByteArray field
                = writer.encode({ NumberingPlan::fieldsText(index, names) }, &fieldEncodable);
        m_fields.emplace_back(field.constData(), field.size());
        m_encodable.push_back(fieldEncodable);
    }
}

QByteArray ClassifiedOutput::encode(const QStringList &lines, bool *encodable) const
{
    if (!m_keepsAscii) {
        QStringList classified;
        classified.reserve(lines.size());
        for (const QString &line : lines)
            classified.append(
                    line
                    + NumberingPlan::fieldsText(
                            NumberingPlan::fieldsIndex(NumberingPlan::lookup(line)), m_names));
        return m_writer.encode(classified, encodable);
    }
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 64;
    QByteArray bytes;
    bytes.reserve(size);
    const std::vector<int> indexes = NumberingPlan::fieldsIndexes(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        const int index = indexes[size_t(i)];
        bool ascii = true;
        for (QChar c : line)
            ascii = ascii && c.unicode() < 0x80 && c != u'\n' && c != u'\r';
        if (!ascii) {
            bool lineEncodable = true;
            QByteArray encoded = m_writer.encode(
                    { line + NumberingPlan::fieldsText(index, m_names) }, &lineEncodable);
            *encodable = *encodable && lineEncodable;
            bytes += encoded;
            continue;
        }
        const QByteArray &field = m_fields[size_t(index)];
        *encodable = *encodable && m_encodable[size_t(index)];
        const qsizetype at = bytes.size();
        bytes.resize(at + line.size() + field.size());
        char *out = bytes.data() + at;
        for (QChar c : line)
            *out++ = char(c.unicode());
        std::memcpy(out, field.constData(), size_t(field.size()));
    }
    return bytes;
}
