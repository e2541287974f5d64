#pragma once

#include "linereader.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

class QIODevice;

// Reads text in blocks that end right after a line end, or at the end of the data, so that each
// block splits and decodes on its own: the one way in for the import and the command-line tool.
class BlockSource
{
public:
    // Reads up to maxBytes to data: the count read, 0 at the end of the data, -1 on failure.
    using Read = std::function<qint64(char *data, qint64 maxBytes)>;

    // Blocks end after a line end of the format's kind. With eitherEnd, as census blocks may,
    // they end after either CR or LF, or in text of single bytes without either, after any ASCII
    // byte: no character holds one, and so no line of any length fills memory.
    // carried: bytes read already, given back as the start of the data.
    BlockSource(Read read, qint64 chunkSize, const LineReader::Format &format,
                bool eitherEnd = false, QByteArray carried = QByteArray());
    BlockSource(QIODevice &device, qint64 chunkSize, const LineReader::Format &format,
                bool eitherEnd = false);

    // A line longer than a chunk makes its block grow until its end has arrived. With the
    // check, only as long as the block, its copy and its decoded text fit in the memory left;
    // past that next() fails and lineTooLong() says so.
    void setMemoryCheck(bool check) { m_memoryCheck = check; }

    // The next block, atEnd where it ends the data; false when no data is left or reading
    // failed (failed() or lineTooLong() then says so).
    bool next(QByteArray &block, bool &atEnd);
    bool failed() const { return m_failed; }
    bool lineTooLong() const { return m_lineTooLong; }

    // Just after the last line end in data at or after searchFrom, in whole units of the
    // format; 0 when there is none. lineEnd 0: either CR or LF.
    static qsizetype lastLineEnd(QByteArrayView data, qsizetype searchFrom, int unitSize,
                                 bool bigEndian, char16_t lineEnd);
    // The CR or LF that the unit at data is, or 0.
    static char16_t lineEndUnit(const char *data, int unitSize, bool bigEndian);
    static bool isBigEndian(const LineReader::Format &format);
    // Just after the last byte below 0x80, or 0.
    static qsizetype afterLastAscii(QByteArrayView data);
    // How often the byte is in data, at the speed of memory.
    static qint64 countByte(QByteArrayView data, char byte);

private:
    bool fitsInMemory(qsizetype blockSize);
    // Where the byte is last found, or -1: with the C library's fast search where it has one.
    static qsizetype lastIndexOf(QByteArrayView data, char byte);

    Read m_read;
    const qint64 m_chunkSize;
    const int m_unitSize;
    const bool m_bigEndian;
    const char16_t m_lineEnd; // 0: either CR or LF
    QByteArray m_carry;
    qsizetype m_carryStart = 0;
    qsizetype m_nextMemoryCheck = 0;
    bool m_memoryCheck = false;
    bool m_eof = false;
    bool m_failed = false;
    bool m_lineTooLong = false;
};
