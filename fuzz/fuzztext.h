#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// The bytes as UTF-16 LE code units, surrogate halves and all, at most maxUnits of them.
inline QString utf16LeText(const uint8_t *data, size_t size, qsizetype maxUnits)
{
    QString text;
    for (size_t i = 0; i + 1 < size && text.size() < maxUnits; i += 2)
        text.append(QChar(char16_t(data[i] | data[i + 1] << 8)));
    return text;
}

// The text with every unit outside printable ASCII as \uXXXX, for a report.
inline QByteArray escapedText(QStringView text)
{
    QByteArray out;
    for (QChar unit : text) {
        if (unit.unicode() >= 0x20 && unit.unicode() < 0x7f && unit != u'\\')
            out.append(char(unit.unicode()));
        else
            out.append("\\u" + QByteArray::number(unit.unicode(), 16).rightJustified(4, '0'));
    }
    return out;
}
