#include "linecensus.h"

#include "blocksource.h"
#include "lineformat.h"
#include "utf8validation.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace LineReader {

void Census::Tally::addSegment(quint8 lineClass)
{
    quint8 &open = hasEnd ? tail : head;
    open = qMax(open, lineClass);
}

void Census::Tally::endLine()
{
    if (hasEnd)
        ++inner[tail];
    hasEnd = true;
    tail = Ascii;
    ++ends;
}

void Census::Tally::append(const Tally &next)
{
    if (!next.hasEnd) {
        addSegment(next.head);
        return;
    }
    if (hasEnd)
        ++inner[qMax(tail, next.head)];
    else
        head = qMax(head, next.head);
    hasEnd = true;
    for (int i = 0; i < 3; ++i)
        inner[i] += next.inner[i];
    tail = next.tail;
    ends += next.ends;
}

Census Census::of(QByteArrayView block, const Format &preface, bool atEnd)
{
    const int unitSize = preface.unitSize;
    const bool bigEndian = BlockSource::isBigEndian(preface);
    Census census;
    census.m_bytes = block.size();
    if (block.isEmpty())
        return census;
    const auto endAt
            = [&census](char16_t unit) { (unit == u'\n' ? census.m_lf : census.m_cr).endLine(); };
    if (unitSize == 1) {
        const auto *p = reinterpret_cast<const uchar *>(block.data());
        const uchar *const end = p + block.size();
        const uchar *segment = p;
        bool high = false;
        const auto closeSegment = [&](const uchar *segmentEnd, bool last) {
            if (!high)
                return;
            const quint8 lineClass = classOf(segment, segmentEnd, last);
            census.m_lf.addSegment(lineClass);
            census.m_cr.addSegment(lineClass);
        };
        const auto endLine = [&](const uchar *at) {
            closeSegment(at, false);
            endAt(*at);
            segment = at + 1;
            high = false;
        };
#ifdef __SSE2__
        // Sixteen bytes at a time: where the line ends are, and whether a byte above ASCII comes
        // before each.
        const __m128i lineFeed = _mm_set1_epi8('\n');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        for (; end - p >= 16; p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const uint highs = uint(_mm_movemask_epi8(bytes));
            uint ends = uint(_mm_movemask_epi8(_mm_or_si128(
                    _mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, carriageReturn))));
            uint from = 0; // the first byte of the current line in these sixteen
            for (; ends; ends &= ends - 1) {
                const uint at = qCountTrailingZeroBits(ends);
                high = high || (highs & ((1u << at) - 1) & ~((1u << from) - 1));
                endLine(p + at);
                from = at + 1;
            }
            high = high || (highs >> from);
        }
#endif
        for (; p != end; ++p) {
            const uchar b = *p;
            if (b >= 0x80)
                high = true;
            else if (b == '\n' || b == '\r')
                endLine(p);
        }
        closeSegment(end, atEnd);
    } else {
        // Only the byte-order mark or a forced encoding gives wide units: no classes to count.
        for (qsizetype i = 0; i + unitSize <= block.size(); i += unitSize) {
            if (const char16_t unit
                = BlockSource::lineEndUnit(block.data() + i, unitSize, bigEndian))
                endAt(unit);
        }
    }
    const qsizetype lastUnit = block.size() - unitSize;
    if (block.size() % unitSize != 0 || lastUnit < 0) {
        census.m_last = Text;
    } else {
        const char16_t unit
                = BlockSource::lineEndUnit(block.data() + lastUnit, unitSize, bigEndian);
        census.m_last = unit == u'\n' ? LineFeed : unit == u'\r' ? CarriageReturn : Text;
    }
    return census;
}

void Census::append(const Census &next)
{
    m_lf.append(next.m_lf);
    m_cr.append(next.m_cr);
    m_bytes += next.m_bytes;
    if (next.m_last != None)
        m_last = next.m_last;
}

Census::Lines Census::lines(char16_t lineEnd) const
{
    const Tally &tally = lineEnd == u'\r' ? m_cr : m_lf;
    Lines lines;
    const LastUnit ending = lineEnd == u'\r' ? CarriageReturn : LineFeed;
    lines.count = tally.ends + (m_last != None && m_last != ending ? 1 : 0);
    for (int i = 0; i < 3; ++i)
        lines.byClass[i] = tally.inner[i];
    ++lines.byClass[tally.head];
    if (tally.hasEnd)
        ++lines.byClass[tally.tail];
    // The open line counted just now may be empty; only the counts of the classes that decide
    // between the encodings matter, and an empty line is ASCII.
    return lines;
}

} // namespace LineReader
