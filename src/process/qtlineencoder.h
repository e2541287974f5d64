#pragma once

#include <QByteArray>
#include <QStringEncoder>
#include <QStringView>

#include <cstring>

// Any other encoding, through Qt; append() fails once a character had no representation.
class QtLineEncoder
{
public:
    QtLineEncoder(QStringConverter::Encoding encoding, QStringView lineEnd)
        : m_encoder(encoding), m_lineEndText(lineEnd),
          m_lineEnd(QStringEncoder(encoding).encode(lineEnd))
    {
    }

    QtLineEncoder(const QByteArray &encodingName, QStringView lineEnd)
        : m_encoder(encodingName.constData()), m_lineEndText(lineEnd),
          m_lineEnd(QStringEncoder(encodingName.constData()).encode(lineEnd))
    {
    }

    qsizetype maxSize(qsizetype length) const { return m_encoder.requiredSpace(length + 2); }

    bool append(char *&out, QStringView line)
    {
        out = m_encoder.appendToBuffer(out, line);
        // A surrogate at the end of a line must not pair up with one that starts the next line:
        // the line end goes through the encoder then, which writes the half as unencodable.
        if (!line.isEmpty() && line.back().isHighSurrogate()) {
            out = m_encoder.appendToBuffer(out, m_lineEndText);
        } else {
            std::memcpy(out, m_lineEnd.constData(), m_lineEnd.size());
            out += m_lineEnd.size();
        }
        return !m_encoder.hasError();
    }

private:
    QStringEncoder m_encoder;
    const QStringView m_lineEndText;
    const QByteArray m_lineEnd;
};
