#include "linereader.h"

#include "localcodepage.h"

#include <QBuffer>
#include <QIODevice>
#include <QStringDecoder>

#include <cstring>

namespace {

// Chunks are cut only after a line end, so each one decodes on its own. A chunk may start with
// a U+FEFF that belongs to its first line; only the real byte-order mark is dropped, by us.
constexpr QStringConverter::Flags ChunkFlags
        = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

struct TextFormat
{
    // Empty: UTF-8 if the data is valid UTF-8, the fallback encoding otherwise.
    std::optional<QStringConverter::Encoding> encoding;
    int bomSize = 0;
    int unitSize = 1;
    QByteArrayView lineFeed = "\n";
};

TextFormat formatOf(QByteArrayView head)
{
    struct Bom
    {
        QByteArrayView bytes;
        QStringConverter::Encoding encoding;
        QByteArrayView lineFeed;
    };
    // UTF-32 LE first: its mark begins with the UTF-16 LE one.
    static const Bom boms[] = {
        { QByteArrayView("\xEF\xBB\xBF", 3), QStringConverter::Utf8, QByteArrayView("\n", 1) },
        { QByteArrayView("\xFF\xFE\0\0", 4), QStringConverter::Utf32LE,
          QByteArrayView("\n\0\0\0", 4) },
        { QByteArrayView("\0\0\xFE\xFF", 4), QStringConverter::Utf32BE,
          QByteArrayView("\0\0\0\n", 4) },
        { QByteArrayView("\xFF\xFE", 2), QStringConverter::Utf16LE, QByteArrayView("\n\0", 2) },
        { QByteArrayView("\xFE\xFF", 2), QStringConverter::Utf16BE, QByteArrayView("\0\n", 2) },
    };
    for (const Bom &bom : boms) {
        if (head.startsWith(bom.bytes))
            return { bom.encoding, int(bom.bytes.size()), int(bom.lineFeed.size()), bom.lineFeed };
    }
    return {};
}

bool stopRequested(const std::atomic_bool *stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

QStringDecoder fallbackDecoder()
{
    if (!LocalCodePage::isUtf8())
        return QStringDecoder(QStringConverter::System, ChunkFlags);
    QStringDecoder gb18030("GB18030", ChunkFlags);
    if (gb18030.isValid())
        return gb18030;
    // Without GB18030 support, Latin-1 at least keeps every byte as a character of its own.
    return QStringDecoder(QStringConverter::Latin1, ChunkFlags);
}

// The exact count of LF bytes in [data, data + size), eight bytes at a time.
qint64 countLineFeedBytes(const char *data, qsizetype size)
{
    constexpr quint64 lineFeeds = 0x0A0A0A0A0A0A0A0AULL;
    constexpr quint64 low7 = 0x7F7F7F7F7F7F7F7FULL;
    qint64 count = 0;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        const quint64 x = word ^ lineFeeds;
        // The high bit of each byte of zero ends up set, and only that one.
        const quint64 zeroBytes = ~(((x & low7) + low7) | x | low7);
        count += qPopulationCount(zeroBytes);
    }
    for (; i < size; ++i)
        count += data[i] == '\n';
    return count;
}

bool isLineFeed(const char *unit, const TextFormat &format)
{
    return std::memcmp(unit, format.lineFeed.data(), format.unitSize) == 0;
}

// The exact number of lines from the current position on, read once so that the list can be
// allocated exactly: letting a list of millions grow would at times need twice its memory.
std::optional<qint64> countLines(QIODevice &device, const TextFormat &format, qint64 chunkSize,
                                 const std::atomic_bool *stop, QByteArray &buffer)
{
    const int unit = format.unitSize;
    buffer.resize(chunkSize + unit);
    qint64 lineFeeds = 0;
    bool openLine = false;
    qsizetype partial = 0;
    for (;;) {
        if (stopRequested(stop))
            return std::nullopt;
        const qint64 got = device.read(buffer.data() + partial, chunkSize);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        const char *data = buffer.constData();
        const qsizetype size = partial + got;
        const qsizetype whole = size - size % unit;
        if (unit == 1) {
            lineFeeds += countLineFeedBytes(data, size);
        } else {
            for (qsizetype i = 0; i < whole; i += unit)
                lineFeeds += isLineFeed(data + i, format);
        }
        if (whole > 0)
            openLine = !isLineFeed(data + whole - unit, format);
        partial = size - whole;
        if (partial > 0) {
            openLine = true;
            std::memmove(buffer.data(), data + whole, partial);
        }
    }
    return lineFeeds + (openLine ? 1 : 0);
}

// Where the last line end in [searchFrom, size) ends, or 0 when there is none.
qsizetype endOfLastLine(const char *data, qsizetype size, qsizetype searchFrom,
                        const TextFormat &format)
{
    const int unit = format.unitSize;
    if (unit == 1) {
        const qsizetype at = QByteArrayView(data + searchFrom, size - searchFrom).lastIndexOf('\n');
        return at < 0 ? 0 : searchFrom + at + 1;
    }
    const qsizetype first = searchFrom - searchFrom % unit;
    for (qsizetype i = size - size % unit - unit; i >= first; i -= unit) {
        if (isLineFeed(data + i, format))
            return i + unit;
    }
    return 0;
}

void appendLines(QStringList &lines, QStringView text)
{
    const QChar *begin = text.data();
    const QChar *const end = begin + text.size();
    while (begin != end) {
        const qsizetype lineFeed = QStringView(begin, end).indexOf(u'\n');
        // Without a line end this is the last line of the data.
        qsizetype length = lineFeed < 0 ? end - begin : lineFeed;
        const qsizetype next = lineFeed < 0 ? length : lineFeed + 1;
        if (length > 0 && begin[length - 1] == u'\r')
            --length;
        lines.emplaceBack(begin, length);
        begin += next;
    }
}

enum class SplitResult { Done, Stopped, Failed, NotUtf8 };

SplitResult splitLines(QIODevice &device, const TextFormat &format, QStringDecoder &decoder,
                       bool mustBeValid, qint64 chunkSize, const std::atomic_bool *stop,
                       QByteArray &raw, QStringList &lines)
{
    QString text;
    qsizetype carried = 0;
    for (;;) {
        if (stopRequested(stop))
            return SplitResult::Stopped;
        if (raw.size() < carried + chunkSize)
            raw.resize(carried + chunkSize);
        const qint64 got = device.read(raw.data() + carried, chunkSize);
        if (got < 0)
            return SplitResult::Failed;
        const bool atEnd = got == 0;
        const qsizetype size = carried + got;
        const qsizetype cut = atEnd ? size : endOfLastLine(raw.constData(), size, carried, format);
        if (cut > 0) {
            // Only the very end can hold part of a code unit; it stands for one lost character.
            const qsizetype partialUnit = cut % format.unitSize;
            const QByteArrayView bytes(raw.constData(), cut - partialUnit);
            text.resize(decoder.requiredSpace(bytes.size()) + 1);
            QChar *end = decoder.appendToBuffer(text.data(), bytes);
            if (mustBeValid && decoder.hasError())
                return SplitResult::NotUtf8;
            if (partialUnit > 0)
                *end++ = QChar::ReplacementCharacter;
            appendLines(lines, QStringView(text.constData(), end));
            std::memmove(raw.data(), raw.constData() + cut, size - cut);
        }
        carried = size - cut;
        if (atEnd)
            return SplitResult::Done;
    }
}

std::optional<QStringList> readSequential(QIODevice &device, const std::atomic_bool *stop,
                                          qint64 chunkSize)
{
    // Undoing a wrong guess at the encoding needs the data once more; keep it.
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
    return LineReader::readLines(buffer, stop, chunkSize);
}

} // namespace

namespace LineReader {

std::optional<QStringList> readLines(QIODevice &device, const std::atomic_bool *stop,
                                     qint64 chunkSize)
{
    // A multiple of the widest code unit keeps every read aligned to whole units.
    chunkSize = qMax<qint64>(4, chunkSize - chunkSize % 4);
    if (device.isSequential())
        return readSequential(device, stop, chunkSize);

    const qint64 origin = device.pos();
    QByteArray raw(4, Qt::Uninitialized);
    const qint64 headSize = device.read(raw.data(), raw.size());
    if (headSize < 0)
        return std::nullopt;
    const TextFormat format = formatOf(QByteArrayView(raw.constData(), headSize));
    const qint64 start = origin + format.bomSize;

    if (!device.seek(start))
        return std::nullopt;
    const std::optional<qint64> lineCount = countLines(device, format, chunkSize, stop, raw);
    if (!lineCount)
        return std::nullopt;

    QStringList lines;
    lines.reserve(*lineCount);
    const auto split = [&](QStringDecoder &decoder, bool mustBeValid) {
        if (!device.seek(start))
            return SplitResult::Failed;
        return splitLines(device, format, decoder, mustBeValid, chunkSize, stop, raw, lines);
    };

    SplitResult result;
    if (format.encoding) {
        QStringDecoder decoder(*format.encoding, ChunkFlags);
        result = split(decoder, false);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, ChunkFlags);
        result = split(utf8, true);
        if (result == SplitResult::NotUtf8) {
            lines.clear(); // keeps the reserved capacity
            QStringDecoder fallback = fallbackDecoder();
            result = split(fallback, false);
        }
    }
    if (result != SplitResult::Done)
        return std::nullopt;
    return lines;
}

QByteArray fallbackEncodingName()
{
    return QByteArray(fallbackDecoder().name());
}

} // namespace LineReader
