#pragma once

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <optional>

class QIODevice;

// Splits text into its lines without losing any of them.
//
// A byte-order mark selects its Unicode encoding and is dropped. Without one, lines of ASCII
// bytes are ASCII; of the other lines, those that are valid UTF-8 are counted against those
// that are not. When the valid ones are at least as many, each line is read as UTF-8 if it is
// valid UTF-8 and in the fallback encoding otherwise, but for a valid line of two-byte
// sequences alone that pair up as GB2312 characters and that the fallback reads as Chinese:
// where the text has lines that are not UTF-8, it is read as one of them. When the valid ones
// are fewer, the whole text is in the fallback encoding. The fallback is the local 8-bit code
// page, or GB18030 where that code page is UTF-8 itself or GBK (which GB18030 extends), so lists
// saved on a Chinese Windows system read the same everywhere.
// A character cut short at the very end of the text reads as U+FFFD, and so does a UTF-32 unit
// beyond U+10FFFF or in the surrogate range.
//
// A line ends at LF. A CR right before the LF, or as the very last character, is dropped; any
// other CR stays. Text without any LF but with CR has CR line ends. The last line counts without
// a line end; a final line end adds no entry.
//
// The pieces below let a caller stream: a census of the bytes block by block (on any thread,
// merged in order), a decision taken from the first bytes and the census, then each block
// split and decoded on its own. A block must end right after a line end, or end the input.
namespace LineReader {

constexpr qint64 DefaultChunkSize = 64 * 1024;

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

// How text is to be split and decoded.
struct Format
{
    enum Decoding {
        // Per line: UTF-8 where valid, the fallback encoding elsewhere.
        Utf8OrFallback,
        // Every line in the fallback encoding.
        Fallback,
        // Every line in the named encoding (a byte-order mark's, or one asked for).
        Named,
    };

    Decoding decoding = Utf8OrFallback;
    // The decoder's name for Fallback and Named.
    QByteArray encoding;
    // Bytes of a byte-order mark to skip before the first block.
    int bomSize = 0;
    int unitSize = 1;
    char16_t lineEnd = u'\n';
    // For Utf8OrFallback: some lines are no UTF-8, so that a valid UTF-8 line that reads in the
    // fallback encoding as Chinese (see above) is read in it.
    bool fallbackSeen = false;
};

// Whether text in the named encoding can be read: the decoder knows the name, and its line
// ends are units of one, two or four bytes. Only such a name may be forced on the reader; other
// names of UTF-16 and UTF-32 (UCS-2, UCS-4, ...) are read as UTF-16 and UTF-32 are.
bool canRead(const QByteArray &encoding);

// The byte-order mark and unit size that the first bytes (four are enough) or a forced encoding
// give; a census needs the unit size. With neither, decoding is not decided yet.
Format prefaceOf(QByteArrayView head, const QByteArray &forcedEncoding = {});
// The whole decision, from the first bytes and a census of the data after the byte-order mark.
Format decide(QByteArrayView head, const Census &census, const QByteArray &forcedEncoding = {});

// Where a block may end in data: right after its last line end, or 0 when it has none.
qsizetype blockEnd(QByteArrayView data, const Format &format);

// Splits and decodes one block and appends its lines. Thread-safe; atEnd: the block ends the
// input, so an unfinished last line and a character cut short at its end are read as such.
// invalidLines, where given, grows by the lines that held bytes the encoding does not allow
// (they read as U+FFFD); fallbackLines by the valid UTF-8 lines read in the fallback encoding.
void decodeBlock(QByteArrayView block, const Format &format, bool atEnd, QStringList &lines,
                 qint64 *invalidLines = nullptr, qint64 *fallbackLines = nullptr);

// Whether a long line of the format may be cut right after a byte below '0' other than CR and
// LF into pieces that decode one by one to the line's text: units of one byte in an encoding
// without shift states, in which such a byte is always a character of its own.
bool canCutLines(const Format &format);
// Whether a line of the Utf8OrFallback format, or a piece of one cut that way, is ASCII or
// valid UTF-8; with endsInput, a sequence cut short at its very end counts as UTF-8 (that then
// reads as U+FFFD). A line is read as UTF-8 only where every piece of it is.
bool isUtf8(QByteArrayView bytes, bool endsInput);

// The census of a whole random-access device, from its current position.
struct Scan
{
    Format format;
    Census census;
    qint64 start = 0; // where the text begins, after any byte-order mark
    qint64 lineCount() const { return census.lines(format.lineEnd).count; }
};

// Both return nothing when *stop became true (checked between blocks) or when the device failed;
// device.errorString() then says why.
std::optional<Scan> scan(QIODevice &device, const std::atomic_bool *stop = nullptr,
                         qint64 chunkSize = DefaultChunkSize);
// Reads the lines that scan() found, on every core, into a list allocated at its final size;
// fallbackLines, where given, is set to the valid UTF-8 lines read in the fallback encoding.
std::optional<QStringList> readLines(QIODevice &device, const Scan &scan,
                                     const std::atomic_bool *stop = nullptr,
                                     qint64 chunkSize = DefaultChunkSize,
                                     qint64 *fallbackLines = nullptr);

// Reads from the current position to the end of the device: scan() and readLines() for
// random-access devices; sequential ones are read into memory first.
std::optional<QStringList> readLines(QIODevice &device, const std::atomic_bool *stop = nullptr,
                                     qint64 chunkSize = DefaultChunkSize);

// The name of the encoding used for lines that are not valid UTF-8.
QByteArray fallbackEncodingName();

} // namespace LineReader
