#include "blocksource.h"

#include "common/systemmemory.h"

#include <QIODevice>
#include <QStringConverter>
#include <QtAlgorithms>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

BlockSource::BlockSource(Read read, qint64 chunkSize, const LineReader::Format &format,
                         bool eitherEnd, QByteArray carried)
    : m_read(std::move(read)), m_chunkSize(qMax<qint64>(4, chunkSize - chunkSize % 4)),
      m_unitSize(format.unitSize), m_bigEndian(isBigEndian(format)),
      m_lineEnd(eitherEnd ? u'\0' : format.lineEnd), m_carry(std::move(carried))
{
}

BlockSource::BlockSource(QIODevice &device, qint64 chunkSize, const LineReader::Format &format,
                         bool eitherEnd)
    : BlockSource([&device](char *data, qint64 maxBytes) { return device.read(data, maxBytes); },
                  chunkSize, format, eitherEnd)
{
}

bool BlockSource::next(QByteArray &block, bool &atEnd)
{
    // Whole blocks first out of what was carried in: bytes read ahead may hold many lines.
    if (m_carry.size() - m_carryStart > m_chunkSize) {
        const QByteArrayView window = QByteArrayView(m_carry).sliced(m_carryStart, m_chunkSize);
        const qsizetype cut = lastLineEnd(window, 0, m_unitSize, m_bigEndian, m_lineEnd);
        if (cut > 0) {
            block = m_carry.sliced(m_carryStart, cut);
            m_carryStart += cut;
            atEnd = false;
            return true;
        }
    }
    block = m_carry.sliced(m_carryStart);
    m_carry = QByteArray();
    m_carryStart = 0;
    // What was carried in may hold a line end; what was left over from a block cannot.
    qsizetype searchFrom = 0;
    m_nextMemoryCheck = 2 * m_chunkSize;
    for (;;) {
        if (m_eof) {
            atEnd = true;
            return !block.isEmpty();
        }
        const qsizetype at = block.size();
        block.resize(at + m_chunkSize);
        const qint64 got = m_read(block.data() + at, m_chunkSize);
        if (got < 0) {
            m_failed = true;
            return false;
        }
        block.resize(at + got);
        if (got == 0) {
            m_eof = true;
            continue;
        }
        qsizetype cut = lastLineEnd(block, searchFrom, m_unitSize, m_bigEndian, m_lineEnd);
        if (cut == 0 && m_lineEnd == 0 && m_unitSize == 1)
            cut = afterLastAscii(QByteArrayView(block).sliced(searchFrom)) + searchFrom;
        if (cut > searchFrom) {
            m_carry = block.sliced(cut);
            block.truncate(cut);
            atEnd = false;
            return true;
        }
        searchFrom = block.size() - block.size() % m_unitSize;
        if (m_memoryCheck && !fitsInMemory(block.size())) {
            m_lineTooLong = true;
            return false;
        }
    }
}

qint64 BlockSource::countByte(QByteArrayView data, char byte)
{
    const char *const bytes = data.data();
    const qsizetype size = data.size();
    qint64 count = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i pattern = _mm_set1_epi8(byte);
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= size) {
        // Each byte of the sum counts at most 255 matches before it is added up.
        __m128i sums = zero;
        const qsizetype stop = qMin<qsizetype>(size - 15, i + 255 * 16);
        for (; i < stop; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
            sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(block, pattern));
        }
        const __m128i total = _mm_sad_epu8(sums, zero);
        count += _mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4);
    }
#else
    const quint64 pattern = 0x0101010101010101ULL * uchar(byte);
    constexpr quint64 low7 = 0x7F7F7F7F7F7F7F7FULL;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, sizeof word);
        const quint64 x = word ^ pattern;
        // The high bit of each byte of zero ends up set, and only that one.
        count += qPopulationCount(~(((x & low7) + low7) | x | low7));
    }
#endif
    for (; i < size; ++i)
        count += bytes[i] == byte;
    return count;
}

qsizetype BlockSource::lastIndexOf(QByteArrayView data, char byte)
{
#ifdef __GLIBC__
    // An empty view may have no data at all, which memrchr must not be given.
    if (data.isEmpty())
        return -1;
    const void *found = memrchr(data.data(), byte, size_t(data.size()));
    return found ? static_cast<const char *>(found) - data.data() : -1;
#else
    return data.lastIndexOf(byte);
#endif
}

qsizetype BlockSource::afterLastAscii(QByteArrayView data)
{
    for (qsizetype i = data.size(); i > 0; --i) {
        if (uchar(data.at(i - 1)) < 0x80)
            return i;
    }
    return 0;
}

bool BlockSource::fitsInMemory(qsizetype blockSize)
{
    if (blockSize < m_nextMemoryCheck)
        return true;
    m_nextMemoryCheck = 2 * blockSize;
    // The block as it doubles once more, its copy and its decoded text.
    const std::optional<qint64> available = SystemMemory::available();
    return !available || 4 * qint64(blockSize) <= *available + blockSize;
}

qsizetype BlockSource::lastLineEnd(QByteArrayView data, qsizetype searchFrom, int unitSize,
                                   bool bigEndian, char16_t lineEnd)
{
    if (unitSize == 1) {
        const QByteArrayView searched = data.sliced(searchFrom);
        qsizetype at = lastIndexOf(searched, lineEnd == 0 ? '\n' : char(lineEnd));
        if (lineEnd == 0)
            at = qMax(at, lastIndexOf(searched.sliced(at + 1), '\r') + (at + 1));
        return at < 0 ? 0 : searchFrom + at + 1;
    }
    for (qsizetype i = data.size() - data.size() % unitSize - unitSize; i >= searchFrom;
         i -= unitSize) {
        const char16_t found = lineEndUnit(data.data() + i, unitSize, bigEndian);
        if (found && (lineEnd == 0 || found == lineEnd))
            return i + unitSize;
    }
    return 0;
}

char16_t BlockSource::lineEndUnit(const char *data, int unitSize, bool bigEndian)
{
    if (unitSize == 1)
        return (*data == '\n' || *data == '\r') ? char16_t(*data) : 0;
    const char *low = bigEndian ? data + unitSize - 1 : data;
    if (*low != '\n' && *low != '\r')
        return 0;
    for (int i = 0; i < unitSize; ++i) {
        if (data + i != low && data[i] != 0)
            return 0;
    }
    return char16_t(*low);
}

bool BlockSource::isBigEndian(const LineReader::Format &format)
{
    const auto encoding = QStringConverter::encodingForName(format.encoding.constData());
    return encoding == QStringConverter::Utf16BE || encoding == QStringConverter::Utf32BE;
}
