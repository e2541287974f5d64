#pragma once

#include <QString>
#include <QStringList>

// What the allocator takes for the blocks of strings and lists, for memory figures that must
// hold against what the system counts.
namespace HeapBytes {

// A string's block: its header, the units and the terminator, and the allocator's own word, in
// steps of 16 bytes. Nothing for a string without a block of its own.
inline qint64 ofString(const QString &line)
{
    const qsizetype capacity = line.capacity();
    if (capacity == 0)
        return 0;
    const qint64 request = 16 + 2 * (qint64(capacity) + 1) + 8;
    return qMax<qint64>(32, (request + 15) / 16 * 16);
}

// A list's array, without the strings.
inline qint64 ofArray(const QStringList &lines)
{
    return lines.capacity() == 0 ? 0 : 16 + qint64(lines.capacity()) * qint64(sizeof(QString));
}

} // namespace HeapBytes
