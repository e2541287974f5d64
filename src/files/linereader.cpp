#include "linereader.h"

#include "blocksource.h"

#include "common/localcodepage.h"
#include "common/memorypages.h"
#include "common/parallelchunks.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef Q_OS_UNIX
#include <langinfo.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include "common/gbdecoder.h"
#endif

namespace LineReader {

namespace {

    // Each line is decoded on its own. A line may start with a U+FEFF that belongs to it; only the
    // real byte-order mark is dropped, by us.
    constexpr QStringConverter::Flags LineFlags
            = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

    bool stopRequested(const std::atomic_bool *stop)
    {
        return stop && stop->load(std::memory_order_relaxed);
    }

#ifdef Q_OS_WIN
    // Qt for Windows knows no GB18030 or GBK without ICU: Windows decodes those.
    class Decoder
    {
    public:
        Decoder(const char *name, QStringConverter::Flags flags)
        {
            if (const std::optional<GbDecoder::Table> table = GbDecoder::tableForName(name))
                m_gb.emplace(*table);
            else
                m_qt.emplace(name, flags);
        }
        Decoder(QStringConverter::Encoding encoding, QStringConverter::Flags flags)
        {
            m_qt.emplace(encoding, flags);
        }

        bool isValid() const { return m_gb || m_qt->isValid(); }
        const char *name() const { return m_gb ? m_gb->name() : m_qt->name(); }
        bool hasError() const { return m_gb ? m_gb->hasError() : m_qt->hasError(); }
        qsizetype requiredSpace(qsizetype bytes) const
        {
            return m_gb ? m_gb->requiredSpace(bytes) : m_qt->requiredSpace(bytes);
        }
        QChar *appendToBuffer(QChar *out, QByteArrayView bytes)
        {
            return m_gb ? m_gb->appendToBuffer(out, bytes) : m_qt->appendToBuffer(out, bytes);
        }
        QString decode(QByteArrayView bytes)
        {
            return m_gb ? m_gb->decode(bytes) : QString(m_qt->decode(bytes));
        }

    private:
        std::optional<GbDecoder> m_gb;
        std::optional<QStringDecoder> m_qt;
    };
#else
    using Decoder = QStringDecoder;
#endif

    // Made in place: a decoder of the system's conversion library that was moved no longer
    // reports its errors.
    void makeFallbackDecoder(std::optional<Decoder> &decoder)
    {
        // GB18030 extends GBK, the code page of Chinese Windows, as Linux reads both.
        if (!LocalCodePage::isUtf8() && !LocalCodePage::isGbk()) {
            decoder.emplace(QStringConverter::System, LineFlags);
            return;
        }
        decoder.emplace("GB18030", LineFlags);
        // Without GB18030 support, Latin-1 at least keeps every byte as a character of its own.
        if (!decoder->isValid())
            decoder.emplace(QStringConverter::Latin1, LineFlags);
    }

    int unitSizeOf(QStringConverter::Encoding encoding)
    {
        switch (encoding) {
        case QStringConverter::Utf16:
        case QStringConverter::Utf16LE:
        case QStringConverter::Utf16BE:
            return 2;
        case QStringConverter::Utf32:
        case QStringConverter::Utf32LE:
        case QStringConverter::Utf32BE:
            return 4;
        default:
            return 1;
        }
    }

    struct Bom
    {
        QByteArrayView bytes;
        QStringConverter::Encoding encoding;
    };

    // UTF-32 LE first: its mark begins with the UTF-16 LE one.
    const Bom boms[] = {
        { QByteArrayView("\xEF\xBB\xBF", 3), QStringConverter::Utf8 },
        { QByteArrayView("\xFF\xFE\0\0", 4), QStringConverter::Utf32LE },
        { QByteArrayView("\0\0\xFE\xFF", 4), QStringConverter::Utf32BE },
        { QByteArrayView("\xFF\xFE", 2), QStringConverter::Utf16LE },
        { QByteArrayView("\xFE\xFF", 2), QStringConverter::Utf16BE },
    };

    const Bom *bomOf(QByteArrayView head)
    {
        for (const Bom &bom : boms) {
            if (head.startsWith(bom.bytes))
                return &bom;
        }
        return nullptr;
    }

    QStringConverter::Encoding withByteOrder(QStringConverter::Encoding encoding, const Bom *bom)
    {
        constexpr bool bigEndian = QSysInfo::ByteOrder == QSysInfo::BigEndian;
        if (encoding == QStringConverter::Utf16) {
            if (bom && unitSizeOf(bom->encoding) == 2)
                return bom->encoding;
            // FF FE 00 00 passes for a UTF-32 mark, and is the UTF-16 one followed by U+0000.
            if (bom && bom->encoding == QStringConverter::Utf32LE)
                return QStringConverter::Utf16LE;
            return bigEndian ? QStringConverter::Utf16BE : QStringConverter::Utf16LE;
        }
        if (encoding == QStringConverter::Utf32) {
            if (bom && unitSizeOf(bom->encoding) == 4)
                return bom->encoding;
            return bigEndian ? QStringConverter::Utf32BE : QStringConverter::Utf32LE;
        }
        return encoding;
    }

    QByteArray marked(QStringConverter::Encoding encoding, QByteArrayView text)
    {
        QByteArray bytes;
        for (const Bom &bom : boms) {
            if (bom.encoding == encoding)
                bytes = bom.bytes.toByteArray();
        }
        return bytes.append(text);
    }

    // A decoder may hold back its last unit: the probes end in one more LF.
    bool readsLineEnds(const QByteArray &encoding, QByteArrayView bytes)
    {
        Decoder decoder(encoding.constData(), LineFlags);
        const QString text = decoder.decode(bytes);
        return text.startsWith(u"\n\r") || text.startsWith(u"\uFEFF\n\r");
    }

    struct WideUnits
    {
        QStringConverter::Encoding eitherOrder;
        QStringConverter::Encoding little;
        QStringConverter::Encoding big;
        QByteArrayView littleLineEnds;
        QByteArrayView bigLineEnds;
    };

    const WideUnits wideUnits[] = {
        { QStringConverter::Utf16, QStringConverter::Utf16LE, QStringConverter::Utf16BE,
          QByteArrayView("\n\0\r\0\n\0", 6), QByteArrayView("\0\n\0\r\0\n", 6) },
        { QStringConverter::Utf32, QStringConverter::Utf32LE, QStringConverter::Utf32BE,
          QByteArrayView("\n\0\0\0\r\0\0\0\n\0\0\0", 12),
          QByteArrayView("\0\0\0\n\0\0\0\r\0\0\0\n", 12) },
    };

    struct ForcedEncoding
    {
        bool readable = false;
        // Unset for single-byte units in an encoding that only the decoder knows.
        std::optional<QStringConverter::Encoding> encoding;
    };

    // The decoder knows names of UTF-16 and UTF-32 (UCS-2, csUnicode, UCS-4, ...) that Qt does
    // not, and would read them a byte at a time: what the decoder makes of line ends in each
    // unit size and byte order, with and without a mark, says which one a name stands for. It is
    // then read as Qt's own, whose byte order is known to the splitting of lines.
    ForcedEncoding forcedEncodingOf(const QByteArray &name)
    {
        if (const auto known = QStringConverter::encodingForName(name.constData()))
            return { true, known };
        if (!Decoder(name.constData(), LineFlags).isValid())
            return {};
        if (readsLineEnds(name, QByteArrayView("\n\r\n")))
            return { true, std::nullopt };
        for (const WideUnits &wide : wideUnits) {
            const bool littleMarked = readsLineEnds(name, marked(wide.little, wide.littleLineEnds));
            const bool bigMarked = readsLineEnds(name, marked(wide.big, wide.bigLineEnds));
            if (littleMarked && bigMarked)
                return { true, wide.eitherOrder };
            if (littleMarked || readsLineEnds(name, wide.littleLineEnds))
                return { true, wide.little };
            if (bigMarked || readsLineEnds(name, wide.bigLineEnds))
                return { true, wide.big };
        }
        // EBCDIC and the like: their line ends are no units of 0x0A or 0x0D.
        return {};
    }

    // Past the ASCII bytes at p, eight at a time.
    const uchar *afterAscii(const uchar *p, const uchar *end)
    {
        for (quint64 word; end - p >= 8; p += 8) {
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
        }
        while (p != end && *p < 0x80)
            ++p;
        return p;
    }

    // How much of [p, end) is valid UTF-8; cut is set when all of it is, but for a sequence that
    // the end cuts short.
    qsizetype validUtf8Prefix(const uchar *p, const uchar *end, bool &cut)
    {
        const uchar *const begin = p;
        cut = false;
        while (p != end) {
            const uchar b = *p;
            if (b < 0x80) {
                p = afterAscii(p + 1, end);
                continue;
            }
            int length;
            uchar min = 0x80, max = 0xBF; // the allowed range of the second byte
            if (b >= 0xC2 && b <= 0xDF) {
                length = 2;
            } else if (b >= 0xE0 && b <= 0xEF) {
                length = 3;
                if (b == 0xE0)
                    min = 0xA0; // overlong
                else if (b == 0xED)
                    max = 0x9F; // surrogates
            } else if (b >= 0xF0 && b <= 0xF4) {
                length = 4;
                if (b == 0xF0)
                    min = 0x90;
                else if (b == 0xF4)
                    max = 0x8F; // above U+10FFFF
            } else {
                return p - begin;
            }
            for (int i = 1; i < length; ++i) {
                if (p + i == end) {
                    cut = true;
                    return p - begin;
                }
                const uchar next = p[i];
                if (next < (i == 1 ? min : 0x80) || next > (i == 1 ? max : 0xBF))
                    return p - begin;
            }
            p += length;
        }
        return p - begin;
    }

    Census::LineClass classOf(const uchar *p, const uchar *end, bool atEnd)
    {
        bool cut;
        const qsizetype valid = validUtf8Prefix(p, end, cut);
        if (valid == end - p || (cut && atEnd))
            return Census::Utf8;
        return Census::Other;
    }

    bool isAscii(const char *p, qsizetype size)
    {
        const auto *begin = reinterpret_cast<const uchar *>(p);
        return afterAscii(begin, begin + size) == begin + size;
    }

    // Decodes one line of a single-byte format, without its line end.
    class LineDecoder
    {
    public:
        explicit LineDecoder(const Format &format) : m_format(format) { }

        // line: the bytes without their line end; ended: a CR or LF follows them in memory;
        // last: they end the input.
        QString decode(QByteArrayView line, bool ended, bool last)
        {
            if (m_format.decoding != Format::Named && isAscii(line.data(), line.size()))
                return QString::fromLatin1(line);
            if (m_format.decoding == Format::Utf8OrFallback) {
                bool cut;
                const auto *p = reinterpret_cast<const uchar *>(line.data());
                const qsizetype valid = validUtf8Prefix(p, p + line.size(), cut);
                if (valid == line.size()) {
                    if (m_format.fallbackSeen && pairsAsGb2312(p, p + line.size())) {
                        const std::optional<QString> chinese = fallbackAsChinese(line, ended);
                        if (chinese) {
                            ++m_fallbackLines;
                            return *chinese;
                        }
                    }
                    return convertToString(utf8(), line, 0);
                }
                if (cut && last) {
                    ++m_invalidLines;
                    const QStringView start = convert(utf8(), line.first(valid));
                    QString text;
                    text.reserve(start.size() + 1);
                    text.append(start);
                    text.append(QChar::ReplacementCharacter);
                    return text;
                }
            }
            bool invalid = false;
            QString text = decodeOther(line, ended, invalid);
            if (invalid)
                ++m_invalidLines;
            return text;
        }

        // Lines that held bytes the decoding made U+FFFD of.
        qint64 invalidLines() const { return m_invalidLines; }
        // Valid UTF-8 lines read in the fallback encoding, which gave Chinese for them.
        qint64 fallbackLines() const { return m_fallbackLines; }

    private:
        QString decodeOther(QByteArrayView line, bool ended, bool &invalid)
        {
            // A stateless decoder drops a sequence that the end of its input cuts short; with the
            // CR or LF after it, it says U+FFFD for it instead. Either byte ends a sequence in
            // every encoding that can have such lines.
            QString text;
            if (ended) {
                text = convertToString(other(), QByteArrayView(line.data(), line.size() + 1), 1);
            } else {
                QByteArray withEnd = line.toByteArray();
                withEnd += '\n';
                text = convertToString(other(), withEnd, 1);
            }
            // Some decoders keep their error through resetState(): the next line gets a new one.
            invalid = m_other->hasError();
            if (invalid)
                m_other.reset();
            return text;
        }

        // A line of GB18030 Chinese whose bytes pair up as two-byte UTF-8 sequences is valid
        // UTF-8 by chance, of Cyrillic and Latin letters; in a text that has lines only GB18030
        // reads, it is one of them. Where the fallback does not give Chinese, it is UTF-8.
        std::optional<QString> fallbackAsChinese(QByteArrayView line, bool ended)
        {
            bool invalid = false;
            QString text = decodeOther(line, ended, invalid);
            if (invalid || !isChinese(text))
                return std::nullopt;
            return text;
        }

        // Whether valid UTF-8 is made of two-byte sequences alone, each of them a character of
        // GB2312 as well, where the common Chinese characters are: their second bytes from 0xA1
        // on. Cyrillic and Greek words nearly always hold a letter whose second byte is lower.
        static bool pairsAsGb2312(const uchar *p, const uchar *end)
        {
            for (p = afterAscii(p, end); p != end; p = afterAscii(p + 2, end)) {
                if (*p >= 0xE0 || p[1] < 0xA1)
                    return false;
            }
            return true;
        }

        // Every character beyond ASCII is a Han ideograph, CJK punctuation or a full-width form.
        static bool isChinese(QStringView text)
        {
            bool any = false;
            for (const QChar c : text) {
                const char16_t u = c.unicode();
                if (u < 0x80)
                    continue;
                const bool han = (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF);
                const bool punctuation
                        = (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
                if (!han && !punctuation)
                    return false;
                any = any || han;
            }
            return any;
        }

        QStringDecoder &utf8()
        {
            if (!m_utf8.isValid())
                m_utf8 = QStringDecoder(QStringConverter::Utf8, LineFlags);
            return m_utf8;
        }

        Decoder &other()
        {
            if (!m_other) {
                if (m_format.decoding == Format::Named)
                    m_other.emplace(m_format.encoding.constData(), LineFlags);
                else
                    makeFallbackDecoder(m_other);
            }
            return *m_other;
        }

        // The text without its last 'chop' units. Each line gets a string of exactly its length,
        // so that a list of millions wastes nothing; a long one is decoded into it directly,
        // since a buffer and its copy would hold it twice.
        template <typename AnyDecoder>
        QString convertToString(AnyDecoder &decoder, QByteArrayView bytes, qsizetype chop)
        {
            if (bytes.size() < DirectlyDecodedBytes)
                return convert(decoder, bytes).chopped(chop).toString();
            QString text(decoder.requiredSpace(bytes.size()), Qt::Uninitialized);
            const QChar *end = decoder.appendToBuffer(text.data(), bytes);
            text.resize(end - text.constData() - chop);
            // Gives back the space the decoder did not need where it lies, without a copy.
            text.squeeze();
            return text;
        }

        static constexpr qsizetype DirectlyDecodedBytes = 64 * 1024;

        template <typename AnyDecoder>
        QStringView convert(AnyDecoder &decoder, QByteArrayView bytes)
        {
            m_buffer.resize(decoder.requiredSpace(bytes.size()));
            const QChar *end = decoder.appendToBuffer(m_buffer.data(), bytes);
            return QStringView(m_buffer.constData(), end);
        }

        const Format &m_format;
        QStringDecoder m_utf8;
        std::optional<Decoder> m_other;
        QString m_buffer;
        qint64 m_invalidLines = 0;
        qint64 m_fallbackLines = 0;
    };

    void decodeSingleByte(QByteArrayView block, const Format &format, bool atEnd,
                          QStringList &lines, qint64 *invalidLines, qint64 *fallbackLines)
    {
        const char end = char(format.lineEnd);
        const bool dropCr = format.lineEnd == u'\n';
        // A list filled block after block grows ahead of need: each reallocation first sorts
        // out the small chunks that frees on other threads left in this thread's arena.
        const qsizetype wanted = lines.size() + BlockSource::countByte(block, end) + 1;
        if (wanted > lines.capacity())
            lines.reserve(wanted + wanted / 4);
        LineDecoder decoder(format);
        const char *p = block.data();
        const char *const blockEnd = p + block.size();
        while (p != blockEnd) {
            const auto *found = static_cast<const char *>(std::memchr(p, end, blockEnd - p));
            const char *lineEnd = found ? found : blockEnd;
            qsizetype length = lineEnd - p;
            if (dropCr && length > 0 && p[length - 1] == '\r')
                --length;
            // A final CR ends the line as an LF does: what comes before it is not cut short.
            const bool ended = found || length < lineEnd - p;
            lines.append(decoder.decode(QByteArrayView(p, length), ended, !ended && atEnd));
            p = found ? found + 1 : blockEnd;
        }
        if (invalidLines)
            *invalidLines += decoder.invalidLines();
        if (fallbackLines)
            *fallbackLines += decoder.fallbackLines();
    }

    // Qt's decoder passes on a unit beyond U+10FFFF or in the surrogate range as if it were a
    // character, and makes halves of a pair up from its bits.
    QChar *decodeUtf32(QByteArrayView units, bool bigEndian, QChar *out, bool *replaced)
    {
        const auto *p = reinterpret_cast<const uchar *>(units.data());
        const uchar *const end = p + units.size();
        for (; p != end; p += 4) {
            const char32_t unit
                    = bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
            if (unit < 0x10000 && !QChar::isSurrogate(unit)) {
                *out++ = QChar(char16_t(unit));
            } else if (unit >= 0x10000 && unit <= QChar::LastValidCodePoint) {
                *out++ = QChar(QChar::highSurrogate(unit));
                *out++ = QChar(QChar::lowSurrogate(unit));
            } else {
                *out++ = QChar::ReplacementCharacter;
                *replaced = true;
            }
        }
        return out;
    }

    // Wide units: the block is decoded as a whole, then split.
    void decodeWide(QByteArrayView block, const Format &format, QStringList &lines,
                    qint64 *invalidLines)
    {
        // Only the very end of the input can hold part of a unit; it stands for one lost character.
        const qsizetype partialUnit = block.size() % format.unitSize;
        const QByteArrayView whole = block.first(block.size() - partialUnit);
        QString text;
        QChar *end;
        bool replaced = partialUnit > 0;
        if (format.unitSize == 4) {
            text = QString(whole.size() / 2 + 1, Qt::Uninitialized);
            end = decodeUtf32(whole, BlockSource::isBigEndian(format), text.data(), &replaced);
        } else {
            QStringDecoder decoder(format.encoding.constData(), LineFlags);
            text = QString(decoder.requiredSpace(whole.size()) + 1, Qt::Uninitialized);
            end = decoder.appendToBuffer(text.data(), whole);
            replaced = replaced || decoder.hasError();
        }
        if (partialUnit > 0)
            *end++ = QChar::ReplacementCharacter;

        const QChar *begin = text.constData();
        const bool dropCr = format.lineEnd == u'\n';
        while (begin != end) {
            const qsizetype at = QStringView(begin, end).indexOf(QChar(format.lineEnd));
            qsizetype length = at < 0 ? end - begin : at;
            const qsizetype next = at < 0 ? length : at + 1;
            if (dropCr && length > 0 && begin[length - 1] == u'\r')
                --length;
            lines.emplaceBack(begin, length);
            // Only where the decoder replaced something: a U+FFFD of the text itself is no loss.
            if (replaced && invalidLines && lines.constLast().contains(QChar::ReplacementCharacter))
                ++*invalidLines;
            begin += next;
        }
    }

    // Threads for the blocks of one pass, decided once: the slots of its results follow from it.
    class BlockThreads
    {
    public:
        BlockThreads() : m_count(ParallelChunks::waveSize(QThread::idealThreadCount())) { }
        int count() const { return m_count; }
        // Two for each thread, so that the threads have blocks ahead while the oldest is handed
        // over.
        int slots() const { return 2 * m_count; }

    private:
        const int m_count;
    };

    // Reads blocks on the calling thread, works on them on the threads, and hands the results
    // over in order. work(block, offset, atEnd, slot) learns where the block begins, counted
    // from the first. False when stopped or when the device failed.
    template <typename Work, typename HandOver>
    bool runBlocks(BlockSource &source, const std::atomic_bool *stop, BlockThreads threads,
                   Work &&work, HandOver &&handOver)
    {
        const int wave = threads.count();
        std::vector<QByteArray> blocks(threads.slots());
        std::vector<char> atEnd(threads.slots());
        std::vector<qint64> offsets(threads.slots());
        qint64 offset = 0;
        bool stopped = false;
        const auto fill = [&](int slot) {
            if (stopRequested(stop)) {
                stopped = true;
                return false;
            }
            bool last = false;
            const bool got = source.next(blocks[slot], last);
            atEnd[slot] = last;
            offsets[slot] = offset;
            offset += blocks[slot].size();
            return got;
        };
        const auto run = [&](int slot) {
            work(QByteArrayView(blocks[slot]), offsets[slot], bool(atEnd[slot]), slot);
        };
        ParallelChunks::runStream(wave, fill, run, handOver);
        return !stopped && !source.failed();
    }

    // Of the heaps of the threads that decode: see readLines().
    std::atomic<double> s_stringBytesGrown { 0 };

    std::optional<QStringList> readSequential(QIODevice &device, const std::atomic_bool *stop,
                                              qint64 chunkSize)
    {
        // The encoding may only be known at the end, and a pipe cannot be read twice: keep it all.
        QByteArray data;
        for (;;) {
            if (stopRequested(stop))
                return std::nullopt;
            const qsizetype at = data.size();
            data.resize(at + chunkSize);
            const qint64 got = device.read(data.data() + at, chunkSize);
            if (got < 0)
                return std::nullopt;
            data.resize(at + got);
            if (got == 0 && !device.waitForReadyRead(-1))
                break;
        }
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        return readLines(buffer, stop, chunkSize);
    }

} // namespace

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

bool canRead(const QByteArray &encoding)
{
    return forcedEncodingOf(encoding).readable;
}

Format prefaceOf(QByteArrayView head, const QByteArray &forcedEncoding)
{
    Format format;
    const Bom *bom = bomOf(head);
    if (!forcedEncoding.isEmpty()) {
        format.decoding = Format::Named;
        format.encoding = forcedEncoding;
        auto forced = forcedEncodingOf(forcedEncoding).encoding;
        if (forced) {
            // UTF-16 or UTF-32 without a byte order takes the mark's, or else the machine's, so
            // that the line ends are found in the order the decoder reads.
            forced = withByteOrder(*forced, bom);
            format.encoding = QStringConverter::nameForEncoding(*forced);
            format.unitSize = unitSizeOf(*forced);
            for (const Bom &mark : boms) {
                if (mark.encoding == *forced && head.startsWith(mark.bytes))
                    format.bomSize = int(mark.bytes.size());
            }
        }
    } else if (bom) {
        format.decoding = Format::Named;
        format.encoding = QStringConverter::nameForEncoding(bom->encoding);
        format.bomSize = int(bom->bytes.size());
        format.unitSize = unitSizeOf(bom->encoding);
    }
    return format;
}

Format decide(QByteArrayView head, const Census &census, const QByteArray &forcedEncoding)
{
    Format format = prefaceOf(head, forcedEncoding);
    // The old Macintosh convention: CR alone, and then only where no LF is to be found.
    if (census.lineFeeds() == 0 && census.carriageReturns() > 0)
        format.lineEnd = u'\r';
    if (format.decoding == Format::Named)
        return format;
    const Census::Lines lines = census.lines(format.lineEnd);
    const qint64 utf8 = lines.byClass[Census::Utf8];
    const qint64 other = lines.byClass[Census::Other];
    // A few short lines of GBK pass for UTF-8 by chance; they belong with the rest.
    format.decoding = utf8 < other ? Format::Fallback : Format::Utf8OrFallback;
    format.encoding = fallbackEncodingName();
    format.fallbackSeen = other > 0;
    return format;
}

qsizetype blockEnd(QByteArrayView data, const Format &format)
{
    return BlockSource::lastLineEnd(data, 0, format.unitSize, BlockSource::isBigEndian(format),
                                    format.lineEnd);
}

void decodeBlock(QByteArrayView block, const Format &format, bool atEnd, QStringList &lines,
                 qint64 *invalidLines, qint64 *fallbackLines)
{
    if (format.unitSize == 1)
        decodeSingleByte(block, format, atEnd, lines, invalidLines, fallbackLines);
    else
        decodeWide(block, format, lines, invalidLines);
}

bool canCutLines(const Format &format)
{
    if (format.unitSize != 1)
        return false;
    QByteArray name = format.encoding.isEmpty() ? fallbackEncodingName() : format.encoding;
#ifdef Q_OS_UNIX
    if (name == "Locale")
        name = nl_langinfo(CODESET);
#endif
#ifdef Q_OS_WIN
    // No code page that Windows runs in has shift states.
    if (name == "Locale")
        return true;
#endif
    name = name.toUpper();
    if (name == "UTF-8" || name == "UTF8")
        return true;
    // Stateful encodings (ISO-2022, HZ, UTF-7) use such bytes inside their characters.
    static const char *const prefixes[]
            = { "GB",    "BIG5",     "EUC",  "SHIFT_JIS", "SJIS",     "ISO-8859",
                "LATIN", "WINDOWS-", "KOI8", "ASCII",     "US-ASCII", "ANSI_X3.4" };
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&name](const char *prefix) { return name.startsWith(prefix); });
}

bool isUtf8(QByteArrayView bytes, bool endsInput)
{
    if (isAscii(bytes.data(), bytes.size()))
        return true;
    return classOf(reinterpret_cast<const uchar *>(bytes.data()),
                   reinterpret_cast<const uchar *>(bytes.data()) + bytes.size(), endsInput)
            == Census::Utf8;
}

namespace {

    // Bytes of a file that one task takes the census of, at most and at least: spread over the
    // cores, the reads of a large file go faster than on one thread.
    constexpr qint64 CensusRegionBytes = 4 * 1024 * 1024;
    constexpr qint64 MinCensusRegionBytes = 512 * 1024;
    constexpr qint64 CensusReadBytes = 64 * 1024;

    // Reads up to size bytes at offset: the count, or -1 on failure.
    qint64 readAt(int fd, char *data, qint64 size, qint64 offset)
    {
#ifdef Q_OS_UNIX
        for (;;) {
            const ssize_t got = ::pread(fd, data, size_t(size), off_t(offset));
            if (got >= 0 || errno != EINTR)
                return got;
        }
#else
        Q_UNUSED(fd);
        Q_UNUSED(data);
        Q_UNUSED(size);
        Q_UNUSED(offset);
        return -1;
#endif
    }

    // The census of [begin, end) of a file, read in chunks cut after an ASCII byte; begin and end
    // are cut that way too, or start and end the text. False on a stop or a failed read.
    bool censusOfRange(int fd, qint64 begin, qint64 end, bool endsText, const Format &preface,
                       const std::atomic_bool *stop, qint64 chunkSize, QByteArray &buffer,
                       Census &census)
    {
        qsizetype kept = 0;
        for (qint64 offset = begin; offset < end;) {
            if (stopRequested(stop))
                return false;
            const qint64 wanted = qMin(chunkSize, end - offset);
            buffer.resize(kept + wanted);
            const qint64 got = readAt(fd, buffer.data() + kept, wanted, offset);
            // A file cut short since its size was taken is read again as a stream.
            if (got <= 0)
                return false;
            offset += got;
            const QByteArrayView bytes(buffer.constData(), kept + got);
            const qsizetype cut = offset == end ? bytes.size() : BlockSource::afterLastAscii(bytes);
            census.append(Census::of(bytes.first(cut), preface, offset == end && endsText));
            kept = bytes.size() - cut;
            std::memmove(buffer.data(), buffer.constData() + cut, size_t(kept));
        }
        return true;
    }

    // The census of a large file in regions, each on a core with reads of its own; nothing for a
    // device that is no such file, or where that failed.
    std::optional<Census> censusOfFile(QIODevice &device, qint64 start, const Format &preface,
                                       const std::atomic_bool *stop, qint64 chunkSize)
    {
        auto *const file = qobject_cast<QFileDevice *>(&device);
        const int fd = file ? file->handle() : -1;
        const qint64 size = device.size();
        if (fd < 0 || device.isSequential() || preface.unitSize != 1
            || size - start < 2 * CensusRegionBytes)
            return std::nullopt;
        // Each region ends right after the first ASCII byte from its nominal end on.
        QList<qint64> bounds { start };
        char window[4096];
        // A file of a few regions still gets one for each core.
        const qint64 regionBytes
                = std::clamp<qint64>((size - start) / (2 * QThread::idealThreadCount()),
                                     MinCensusRegionBytes, CensusRegionBytes);
        for (qint64 nominal = start + regionBytes; nominal < size; nominal += regionBytes) {
            const qint64 got = readAt(fd, window, sizeof window, nominal - 1);
            if (got < 0)
                return std::nullopt;
            const char *ascii = std::find_if(window, window + got,
                                             [](char byte) { return uchar(byte) < 0x80; });
            const qint64 bound = nominal + (ascii - window);
            if (ascii != window + got && bound < size)
                bounds.push_back(bound);
        }
        bounds.push_back(size);

        const qsizetype regions = qsizetype(bounds.size()) - 1;
        std::vector<Census> censuses(static_cast<size_t>(regions));
        const int threads = ParallelChunks::waveSize(regions);
        // One for each thread, allocated here: see readLines().
        std::vector<QByteArray> buffers(static_cast<size_t>(threads));
        for (QByteArray &buffer : buffers)
            buffer.reserve(chunkSize);
        // Each thread takes the next region as it is done with one: a thread that loses its core
        // on a busy machine holds up no others.
        std::atomic<qsizetype> next = 0;
        std::atomic_bool failed = false;
        const auto takeRegions = [&](QByteArray &buffer) {
            for (qsizetype k; !failed && (k = next.fetch_add(1)) < regions;) {
                if (!censusOfRange(fd, bounds[k], bounds[k + 1], k + 1 == regions, preface, stop,
                                   chunkSize, buffer, censuses[size_t(k)]))
                    failed = true;
            }
        };
        {
            TaskPool pool(threads - 1);
            TaskPool::Batch batch(pool);
            for (int thread = 1; thread < threads; ++thread)
                batch.start([&takeRegions, &buffers, thread] { takeRegions(buffers[thread]); });
            takeRegions(buffers[0]);
            batch.wait();
        }
        if (failed)
            return std::nullopt;
        Census census;
        for (const Census &region : censuses)
            census.append(region);
        return census;
    }

} // namespace

std::optional<Scan> scan(QIODevice &device, const std::atomic_bool *stop, qint64 chunkSize)
{
    const qint64 origin = device.pos();
    char head[4];
    const qint64 headSize = device.read(head, sizeof head);
    if (headSize < 0)
        return std::nullopt;
    const QByteArrayView headBytes(head, headSize);
    const Format preface = prefaceOf(headBytes);

    Scan result;
    result.start = origin + preface.bomSize;
    if (!device.seek(result.start))
        return std::nullopt;

    if (std::optional<Census> census
        = censusOfFile(device, result.start, preface, stop, qMax(chunkSize, CensusReadBytes))) {
        result.census = *census;
        result.format = decide(headBytes, result.census);
        return result;
    }
    if (stopRequested(stop))
        return std::nullopt;
    // Either line end may end a census block.
    BlockSource source(device, chunkSize, preface, true);
    const BlockThreads threads;
    std::vector<Census> censuses(threads.slots());
    const auto work = [&](QByteArrayView block, qint64, bool atEnd, int slot) {
        censuses[slot] = Census::of(block, preface, atEnd);
    };
    const auto handOver = [&](int slot) {
        result.census.append(censuses[slot]);
        return true;
    };
    if (!runBlocks(source, stop, threads, work, handOver))
        return std::nullopt;
    result.format = decide(headBytes, result.census);
    return result;
}

std::optional<QStringList> readLines(QIODevice &device, const Scan &scan,
                                     const std::atomic_bool *stop, qint64 chunkSize,
                                     qint64 *fallbackLines)
{
    if (!device.seek(scan.start))
        return std::nullopt;
    // Counted first, so that the list of millions is allocated once: growing it would at
    // times need twice its memory.
    QStringList lines;
    lines.reserve(scan.lineCount());
    const Format &format = scan.format;
    BlockSource source(device, chunkSize, format);
    // Allocated here, not on the pool: glibc answers a large request on a thread by first
    // sorting out every small block freed in that thread's heap, and a list freed before this
    // one left millions there.
    const BlockThreads threads;
    std::vector<QStringList> decoded(threads.slots());
    for (QStringList &blockLines : decoded)
        blockLines.reserve(chunkSize / 8);
    // Faulting in the list's pages would take most of the time of the calling thread, which hands
    // every line over. The thread that decodes a block faults in the part of the list as far into
    // it as the block is into the text: the parts follow each other without a gap, and a block's
    // lines land in its part or near it. Once the list has to grow (the text changed since its
    // census), its memory may go at any time: no more of it is faulted in.
    const char *const listStart = reinterpret_cast<const char *>(lines.constData());
    const double listBytes = double(lines.capacity()) * sizeof(QString);
    const qint64 textBytes = scan.census.byteCount();
    std::atomic_bool listGrows = false;
    const auto listPart = [&](qint64 offset) {
        if (offset >= textBytes)
            return listStart + qint64(listBytes);
        return listStart + qint64(double(offset) / double(textBytes) * listBytes);
    };
    // Room for the strings (their text as UTF-16 and some 40 bytes of bookkeeping each) is made
    // on each decoding thread's heap as the blocks come, in proportion to how far into the text
    // they are. Only beyond what an import of this process needed before: the heaps keep that
    // room, and a heap that holds the small free blocks of a list freed since serves new
    // strings faster as it is.
    const double stringBytes = 2.0 * double(textBytes) + 40.0 * double(lines.capacity());
    const double grownBefore = s_stringBytesGrown.load(std::memory_order_relaxed);
    const auto stringPart = [&](qint64 offset) {
        return textBytes > 0 ? double(std::min(offset, textBytes)) / double(textBytes) * stringBytes
                             : 0.0;
    };
    std::atomic<qint64> readInFallback = 0;
    const auto work = [&](QByteArrayView block, qint64 offset, bool atEnd, int slot) {
        if (!listGrows.load(std::memory_order_relaxed))
            MemoryPages::populate(listPart(offset), listPart(offset + block.size()));
        const double grown = std::max(grownBefore, stringPart(offset));
        const double needed = stringPart(offset + block.size());
        if (needed > grown)
            MemoryPages::growThreadHeap(qint64(needed - grown));
        // Filled away from the other slots' lists, which lie next to it: one that grows at every
        // line would keep taking their cache line from the threads that fill them.
        QStringList blockLines = std::move(decoded[slot]);
        blockLines.clear();
        qint64 fallback = 0;
        decodeBlock(block, format, atEnd, blockLines, nullptr, &fallback);
        if (fallback > 0)
            readInFallback.fetch_add(fallback, std::memory_order_relaxed);
        decoded[slot] = std::move(blockLines);
    };
    const auto handOver = [&](int slot) {
        if (lines.size() + decoded[slot].size() > lines.capacity())
            listGrows = true;
        lines.append(std::move(decoded[slot]));
        decoded[slot].clear();
        return true;
    };
    const bool read = runBlocks(source, stop, threads, work, handOver);
    double before = grownBefore;
    while (before < stringBytes
           && !s_stringBytesGrown.compare_exchange_weak(before, stringBytes,
                                                        std::memory_order_relaxed)) { }
    if (!read)
        return std::nullopt;
    if (fallbackLines)
        *fallbackLines = readInFallback.load();
    return lines;
}

std::optional<QStringList> readLines(QIODevice &device, const std::atomic_bool *stop,
                                     qint64 chunkSize)
{
    if (device.isSequential())
        return readSequential(device, stop, qMax<qint64>(4, chunkSize - chunkSize % 4));
    const std::optional<Scan> found = scan(device, stop, chunkSize);
    if (!found)
        return std::nullopt;
    return readLines(device, *found, stop, chunkSize);
}

QByteArray fallbackEncodingName()
{
    std::optional<Decoder> decoder;
    makeFallbackDecoder(decoder);
    return QByteArray(decoder->name());
}

} // namespace LineReader
