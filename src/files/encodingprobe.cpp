#include "encodingprobe.h"

#include "textdecoder.h"

namespace LineReader {

namespace {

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
        TextDecoder decoder(encoding.constData(), LineFlags);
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
        if (!TextDecoder(name.constData(), LineFlags).isValid())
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

} // namespace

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

QByteArray fallbackEncodingName()
{
    std::optional<TextDecoder> decoder;
    makeFallbackDecoder(decoder);
    return QByteArray(decoder->name());
}

} // namespace LineReader
