#include "linedecoder.h"

#include "blocksource.h"
#include "encodingprobe.h"
#include "textdecoder.h"
#include "utf8validation.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <langinfo.h>
#endif

namespace LineReader {

namespace {

    // Decodes one line of a single-byte format, without its line end.
    class LineDecoder
    {
    public:
        explicit LineDecoder(const Format &format)
            : m_format(format),
              m_utf8First(format.decoding == Format::Utf8OrFallback
                          || (format.decoding == Format::Named
                              && QStringConverter::encodingForName(format.encoding.constData())
                                      == QStringConverter::Utf8))
        {
        }

        // line: the bytes without their line end; ended: a CR or LF follows them in memory;
        // last: they end the input.
        QString decode(QByteArrayView line, bool ended, bool last)
        {
            const auto *p = reinterpret_cast<const uchar *>(line.data());
            const uchar *const end = p + line.size();
            if (m_utf8First || m_format.decoding != Format::Named) {
                const uchar *const ascii = afterAscii(p, end);
                if (ascii == end)
                    return QString::fromLatin1(line);
                if (m_utf8First)
                    return decodeUtf8First(line, ended, last, ascii);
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
        // A line that is UTF-8 where it is valid, decoded in one pass into the storage of its
        // string; where it is not, the other encoding decodes it into that storage instead.
        // ascii: just after its ASCII start, short of its end.
        QString decodeUtf8First(QByteArrayView line, bool ended, bool last, const uchar *ascii)
        {
            const auto *p = reinterpret_cast<const uchar *>(line.data());
            const uchar *const end = p + line.size();
            QString text(line.size(), Qt::Uninitialized);
            char16_t *const begin = reinterpret_cast<char16_t *>(text.data());
            const Utf8Decoded decoded = decodeUtf8(ascii, end, widenAscii(p, ascii, begin));
            const bool mixed = m_format.decoding == Format::Utf8OrFallback;
            if (decoded.status == Utf8Decoded::Valid) {
                // A line of GB18030 Chinese whose bytes pair up as two-byte UTF-8 sequences,
                // each of them a character of GB2312 as well (where the common Chinese
                // characters are: their second bytes from 0xA1 on), is valid UTF-8 by chance, of
                // Cyrillic and Latin letters; in a text that has lines only GB18030 reads, it is
                // one of them. Cyrillic and Greek words nearly always hold a letter whose second
                // byte is lower. Where the fallback does not give Chinese, it is UTF-8.
                if (mixed && m_format.fallbackSeen && decoded.pairsAsGb2312) {
                    bool invalid = false;
                    QString other;
                    decodeOtherInto(other, line, ended, invalid);
                    if (!invalid && isChinese(other)) {
                        ++m_fallbackLines;
                        return other;
                    }
                }
                fit(text, decoded.out - begin);
                return text;
            }
            // Only the fallback lets a valid start cut short read as UTF-8; a named UTF-8
            // decoder says U+FFFD for it on its own.
            if (mixed && decoded.status == Utf8Decoded::Cut && last) {
                ++m_invalidLines;
                char16_t *out = decoded.out;
                *out++ = QChar::ReplacementCharacter;
                fit(text, out - begin);
                return text;
            }
            bool invalid = false;
            decodeOtherInto(text, line, ended, invalid);
            if (invalid)
                ++m_invalidLines;
            return text;
        }

        // The other encoding's text of the line into text, whose storage it takes where that is
        // large enough.
        void decodeOtherInto(QString &text, QByteArrayView line, bool ended, bool &invalid)
        {
            // As decodeOther() does, with the CR or LF after the line.
            const qsizetype needed = other().requiredSpace(line.size() + 1);
            if (text.capacity() < needed)
                text = QString(needed, Qt::Uninitialized);
            QChar *end;
            if (ended) {
                end = other().appendToBuffer(text.data(),
                                             QByteArrayView(line.data(), line.size() + 1));
            } else {
                QByteArray withEnd = line.toByteArray();
                withEnd += '\n';
                end = other().appendToBuffer(text.data(), withEnd);
            }
            invalid = m_other->hasError();
            if (invalid)
                m_other.reset();
            fit(text, end - text.constData() - 1);
        }

        // Cuts text to size; gives back the room beyond it where it lies, without a copy,
        // once that is enough for the allocator to reuse.
        static void fit(QString &text, qsizetype size)
        {
            text.resize(size);
            if (text.capacity() - size >= UnitsWorthFreeing)
                text.squeeze();
        }

        // 32 bytes: glibc's smallest chunk; a smaller rest stays with its string anyway.
        static constexpr qsizetype UnitsWorthFreeing = 16;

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

        TextDecoder &other()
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
        // Lines are UTF-8 where valid: of the UTF-8 named, or of a text with fallback lines.
        const bool m_utf8First;
        std::optional<TextDecoder> m_other;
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

} // namespace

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

} // namespace LineReader
