// The input is the content of a file. However the reader gets it, it must make the same lines of
// it: the whole input decoded as one block is compared with readLines() over a QBuffer, in
// chunks of a size the first byte picks, and with blocks cut by blockEnd() from windows of a size
// the last byte picks, the way the command-line tool reads a pipe; the latter once as decided
// from the data and once in an encoding forced on it, which the input's length picks. The census
// must count the lines that decoding makes, whichever line ends its blocks were cut after.
// Without a byte-order mark, the line ends and the choice of encoding are worked out here from
// the raw bytes as well, and every line that is valid UTF-8 must read as UTF-8 when such lines
// are at least as many as the other non-ASCII ones.

#include "common/parallelchunks.h"
#include "files/linereader.h"

#include <QBuffer>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

using namespace LineReader;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "line reader: %s\n", what);
    std::abort();
}

const QByteArray forcedEncodings[] = {
    "UTF-8",    "UTF-16",  "UTF-16LE",   "UTF-16BE", "UTF-32", "UTF-32LE",
    "UTF-32BE", "GB18030", "ISO-8859-1", "UCS-2",    "UCS-4",
};

// readLines() rounds a chunk size down to whole multiples of four bytes.
constexpr qint64 readChunkSizes[] = { 4, 8, 12, 20, 64, 4096 };
// Windows of one byte make a block of nearly every line; odd ones cut between CR and LF and
// through wide units.
constexpr qsizetype blockWindows[] = { 1, 2, 3, 5, 7, 13, 64 };

bool operator==(const Format &a, const Format &b)
{
    return a.decoding == b.decoding && a.encoding == b.encoding && a.bomSize == b.bomSize
            && a.unitSize == b.unitSize && a.lineEnd == b.lineEnd;
}

bool operator==(const Census::Lines &a, const Census::Lines &b)
{
    return a.count == b.count && std::equal(std::begin(a.byClass), std::end(a.byClass), b.byClass);
}

bool operator==(const Census &a, const Census &b)
{
    return a.byteCount() == b.byteCount() && a.lineFeeds() == b.lineFeeds()
            && a.carriageReturns() == b.carriageReturns() && a.lines(u'\n') == b.lines(u'\n')
            && a.lines(u'\r') == b.lines(u'\r');
}

// The input as one census block and one decoded block.
struct Whole
{
    Format format;
    Census census;
    QByteArrayView body; // after the byte-order mark
    QStringList lines;
};

Whole readWhole(QByteArrayView data, const QByteArray &forcedEncoding)
{
    Whole whole;
    const QByteArrayView head = data.first(qMin<qsizetype>(4, data.size()));
    const Format preface = prefaceOf(head, forcedEncoding);
    whole.body = data.sliced(preface.bomSize);
    whole.census = Census::of(whole.body, preface, true);
    whole.format = decide(head, whole.census, forcedEncoding);
    decodeBlock(whole.body, whole.format, true, whole.lines);
    if (whole.census.lines(whole.format.lineEnd).count != whole.lines.size())
        fail("the census counts other lines than decoding makes");
    for (const QString &line : std::as_const(whole.lines)) {
        if (line.contains(QChar(whole.format.lineEnd)))
            fail("a line holds a line end");
    }
    if (whole.body.size() % whole.format.unitSize != 0
        && !whole.lines.constLast().endsWith(QChar::ReplacementCharacter)) {
        fail("a unit cut short at the end is not read as U+FFFD");
    }
    return whole;
}

// Cuts the text into blocks the way the command-line tool reads a stream: up to the last line end
// within a window, which doubles while it holds none. cutAt(view) says where a block may end.
template <typename CutAt, typename Block>
void forEachBlock(QByteArrayView text, qsizetype window, CutAt cutAt, Block block)
{
    while (!text.isEmpty()) {
        bool last = false;
        qsizetype cut = 0;
        for (qsizetype size = window;; size *= 2) {
            last = text.size() <= size;
            cut = last ? text.size() : cutAt(text.first(size));
            if (cut > 0 || last)
                break;
        }
        block(text.first(cut), last);
        text = text.sliced(cut);
    }
}

void compareBlocks(const Whole &whole, qsizetype window)
{
    const Format &format = whole.format;
    QStringList lines;
    Census merged;
    const auto cutAt = [&format](QByteArrayView data) { return blockEnd(data, format); };
    forEachBlock(whole.body, window, cutAt, [&](QByteArrayView block, bool last) {
        QStringList blockLines;
        decodeBlock(block, format, last, blockLines);
        const Census census = Census::of(block, format, last);
        if (census.lines(format.lineEnd).count != blockLines.size())
            fail("a block's census counts other lines than decoding makes");
        merged.append(census);
        lines += blockLines;
    });
    if (lines != whole.lines)
        fail("blocks decode to other lines than the whole input");
    if (!(merged == whole.census))
        fail("the census of blocks differs from the census of the whole input");

    // A census block may also end after a line end of the other kind.
    Format lineFeeds = format;
    Format carriageReturns = format;
    lineFeeds.lineEnd = u'\n';
    carriageReturns.lineEnd = u'\r';
    const auto cutAtEither = [&](QByteArrayView data) {
        return qMax(blockEnd(data, lineFeeds), blockEnd(data, carriageReturns));
    };
    merged = Census();
    forEachBlock(whole.body, window, cutAtEither, [&](QByteArrayView block, bool last) {
        merged.append(Census::of(block, format, last));
    });
    if (!(merged == whole.census))
        fail("the census of blocks cut at either line end differs from the whole input's");
}

void compareReadLines(const Whole &whole, const QByteArray &data, qint64 chunkSize)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        fail("cannot open the buffer");
    const std::optional<Scan> scanned = scan(buffer, nullptr, chunkSize);
    if (!scanned)
        fail("scan failed");
    if (!(scanned->format == whole.format))
        fail("scan decides otherwise than one census of the whole input");
    if (!(scanned->census == whole.census))
        fail("the census in chunks differs from the census of the whole input");
    if (scanned->start != whole.format.bomSize)
        fail("scan starts the text elsewhere");
    const std::optional<QStringList> lines = readLines(buffer, *scanned, nullptr, chunkSize);
    if (!lines)
        fail("readLines failed");
    if (*lines != whole.lines)
        fail("readLines makes other lines than the whole input decoded at once");
}

// QString::fromUtf8() drops a U+FEFF at the start, but in a line it is text.
QString fromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Whether a valid UTF-8 line read as text is what the fallback encoding makes of it, where that
// is Chinese: two-byte sequences alone, each a GB2312 character (second bytes from 0xA1), which
// decode to Han ideographs, CJK punctuation or full-width forms.
bool readsAsGbkChinese(QByteArrayView line, const QString &text)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        const uchar b = uchar(line.at(i));
        if (b < 0x80)
            continue;
        if (b >= 0xE0 || i + 1 >= line.size() || uchar(line.at(i + 1)) < 0xA1)
            return false;
        ++i;
    }
    QStringDecoder fallback(LineReader::fallbackEncodingName().constData());
    if (text != QString(fallback.decode(line)) || fallback.hasError())
        return false;
    bool han = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            continue;
        const bool ideograph = (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF);
        if (!ideograph && !(u >= 0x3000 && u <= 0x303F) && !(u >= 0xFF00 && u <= 0xFFEF))
            return false;
        han = han || ideograph;
    }
    return han;
}

bool isValidUtf8(QByteArrayView bytes)
{
    // Anything invalid turns into U+FFFD, which does not encode back to the same bytes, and a
    // sequence cut short is held back.
    return fromUtf8(bytes).toUtf8() == bytes;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// The length of the valid UTF-8 before a sequence that the end of bytes cuts short, or -1 when
// bytes do not end that way.
qsizetype cutShortAt(QByteArrayView bytes)
{
    for (qsizetype kept = 1; kept <= 3 && kept <= bytes.size(); ++kept) {
        const QByteArrayView tail = bytes.last(kept);
        const uchar lead = uchar(tail.front());
        const qsizetype length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc2 ? 2 : 0;
        if (kept >= length)
            continue;
        // Continuation bytes run from 80 to BF, but some leads narrow the range of the first
        // one to either end of it.
        const QByteArray low = tail.toByteArray() + QByteArray(length - kept, '\x80');
        const QByteArray high = tail.toByteArray() + QByteArray(length - kept, '\xbf');
        const QByteArrayView start = bytes.first(bytes.size() - kept);
        if ((isValidUtf8(low) || isValidUtf8(high)) && isValidUtf8(start))
            return start.size();
    }
    return -1;
}

// Lines, line ends and the choice of encoding, worked out from the raw bytes of a text without
// a byte-order mark.
void checkUnmarked(const Whole &whole)
{
    const QByteArrayView body = whole.body;
    const bool crOnly = !body.contains('\n') && body.contains('\r');
    if (whole.format.lineEnd != (crOnly ? u'\r' : u'\n'))
        fail("wrong line end");
    const char end = crOnly ? '\r' : '\n';

    QList<QByteArrayView> rawLines;
    for (qsizetype from = 0; from < body.size();) {
        qsizetype at = body.indexOf(end, from);
        if (at < 0)
            at = body.size();
        QByteArrayView line = body.sliced(from, at - from);
        if (!crOnly && line.endsWith('\r'))
            line.chop(1);
        rawLines.append(line);
        from = at + 1;
    }
    if (rawLines.size() != whole.lines.size())
        fail("other lines than the line ends make");
    // Only there is a sequence cut short rather than broken off by a CR or LF.
    const auto endsText = [&body](QByteArrayView line) {
        return line.data() + line.size() == body.data() + body.size();
    };

    qint64 utf8 = 0;
    qint64 other = 0;
    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        const QByteArrayView line = rawLines.at(i);
        if (isAscii(line)) {
            if (whole.lines.at(i) != QString::fromLatin1(line))
                fail("an ASCII line does not read as ASCII");
        } else if (isValidUtf8(line) || (endsText(line) && cutShortAt(line) >= 0)) {
            ++utf8;
        } else {
            ++other;
        }
    }
    const Format::Decoding expected = utf8 >= other ? Format::Utf8OrFallback : Format::Fallback;
    if (whole.format.decoding != expected)
        fail("the majority rule decides otherwise");
    if (expected != Format::Utf8OrFallback)
        return;

    for (qsizetype i = 0; i < rawLines.size(); ++i) {
        const QByteArrayView line = rawLines.at(i);
        if (isValidUtf8(line)) {
            if (whole.lines.at(i) != fromUtf8(line)
                && !(other > 0 && readsAsGbkChinese(line, whole.lines.at(i))))
                fail("a valid UTF-8 line does not read as UTF-8, nor as the Chinese GBK it is");
        } else if (endsText(line)) {
            const qsizetype cut = cutShortAt(line);
            if (cut >= 0
                && whole.lines.at(i) != fromUtf8(line.first(cut)) + QChar::ReplacementCharacter) {
                fail("a UTF-8 line cut short at the end does not end in U+FFFD");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const QByteArray data
            = QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), qsizetype(size));

    const Whole decided = readWhole(data, {});
    // Each read starts threads of its own, which costs many times more than all the rest: only
    // one input length in sixteen is read, in chunks of a size the first byte picks, and only one
    // in sixty-four with a thread per core.
    const qint64 chunkSize = readChunkSizes[size > 0 ? bytes[0] % std::size(readChunkSizes) : 0];
    if (size % 64 == 0) {
        compareReadLines(decided, data, chunkSize);
    } else if (size % 16 == 0) {
        const ParallelChunks::SerialScope serial;
        compareReadLines(decided, data, chunkSize);
    }
    const uint8_t last = size > 0 ? bytes[size - 1] : 0;
    compareBlocks(decided, blockWindows[last % std::size(blockWindows)]);
    if (decided.format.decoding != Format::Named)
        checkUnmarked(decided);

    const Whole forced = readWhole(data, forcedEncodings[size % std::size(forcedEncodings)]);
    compareBlocks(forced, blockWindows[last / std::size(blockWindows) % std::size(blockWindows)]);
    return 0;
}
