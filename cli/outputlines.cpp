#include "outputlines.h"

#ifdef Q_OS_WIN
#include "windowstext.h"
#endif

OutputLines::OutputLines(LineWriter &writer, bool crLf, unsigned codePage)
    : m_writer(writer), m_crLf(crLf), m_codePage(codePage)
{
}

QByteArray OutputLines::encode(const QStringList &lines, bool *encodable) const
{
#ifdef Q_OS_WIN
    if (m_codePage != 0) {
        const QStringView lineEnd = m_crLf ? QStringView(u"\r\n") : QStringView(u"\n");
        qsizetype size = 0;
        for (const QString &line : lines)
            size += line.size() + lineEnd.size();
        QString text;
        text.reserve(size);
        for (const QString &line : lines) {
            text += line;
            text += lineEnd;
        }
        bool all = true;
        QByteArray bytes = WindowsText::encode(m_codePage, text, &all);
        if (encodable)
            *encodable = all;
        return all ? bytes : QByteArray();
    }
#endif
    return m_writer.encode(lines, encodable);
}

LineWriter::Status OutputLines::write(const QStringList &lines)
{
    if (m_codePage == 0)
        return m_writer.write(lines);
    bool encodable = true;
    QByteArray bytes = encode(lines, &encodable);
    if (!encodable)
        return LineWriter::Unencodable;
    return m_writer.writeEncoded(std::move(bytes));
}
