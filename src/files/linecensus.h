#pragma once

#include <QByteArrayView>

namespace LineReader {

struct Format;

// What one pass over the bytes learns. Census blocks may end after any CR or LF.
class Census
{
public:
    enum LineClass { Ascii, Utf8, Other };

    // The lines as ended by one kind of line end.
    struct Lines
    {
        qint64 count = 0;
        qint64 byClass[3] = {};
    };

    Census() = default;

    // The census of one block, in the units that preface (see prefaceOf) gives; atEnd: the
    // block ends the input.
    static Census of(QByteArrayView block, const Format &preface, bool atEnd);
    // Adds the census of the block that follows the ones counted so far.
    void append(const Census &next);

    qint64 byteCount() const { return m_bytes; }
    qint64 lineFeeds() const { return m_lf.ends; }
    qint64 carriageReturns() const { return m_cr.ends; }
    // Classes are counted for single-byte units only.
    Lines lines(char16_t lineEnd) const;

private:
    struct Tally
    {
        qint64 ends = 0;
        qint64 inner[3] = {};
        bool hasEnd = false;
        quint8 head = Ascii;
        quint8 tail = Ascii;

        void addSegment(quint8 lineClass);
        void endLine();
        void append(const Tally &next);
    };

    enum LastUnit : quint8 { None, LineFeed, CarriageReturn, Text };

    qint64 m_bytes = 0;
    LastUnit m_last = None;
    Tally m_lf;
    Tally m_cr;
};

} // namespace LineReader
