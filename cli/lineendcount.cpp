#include "lineendcount.h"

#include "files/blocksource.h"

LineEndCount::LineEndCount(const LineReader::Format &preface)
    : m_unitSize(preface.unitSize), m_bigEndian(BlockSource::isBigEndian(preface))
{
}

void LineEndCount::add(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    if (m_unitSize == 1) {
        m_lineFeeds += BlockSource::countByte(bytes, '\n');
        // Only a text without any LF ends its lines with CR.
        if (m_lineFeeds == 0)
            m_carriageReturns += BlockSource::countByte(bytes, '\r');
    } else {
        for (qsizetype i = 0; i + m_unitSize <= bytes.size(); i += m_unitSize) {
            const char16_t unit
                    = BlockSource::lineEndUnit(bytes.data() + i, m_unitSize, m_bigEndian);
            m_lineFeeds += unit == u'\n';
            m_carriageReturns += unit == u'\r';
        }
    }
    const qsizetype lastUnit = bytes.size() - m_unitSize;
    m_last = bytes.size() % m_unitSize != 0 || lastUnit < 0
            ? u'x'
            : BlockSource::lineEndUnit(bytes.data() + lastUnit, m_unitSize, m_bigEndian);
    m_empty = false;
}

void LineEndCount::append(const LineEndCount &next)
{
    if (next.m_empty)
        return;
    m_lineFeeds += next.m_lineFeeds;
    m_carriageReturns += next.m_carriageReturns;
    m_last = next.m_last;
    m_empty = false;
}

qint64 LineEndCount::lines() const
{
    if (m_empty)
        return 0;
    const char16_t lineEnd = m_lineFeeds == 0 && m_carriageReturns > 0 ? u'\r' : u'\n';
    // The last line counts without its line end.
    return (lineEnd == u'\r' ? m_carriageReturns : m_lineFeeds) + (m_last != lineEnd);
}
