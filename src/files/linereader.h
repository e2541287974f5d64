#pragma once

#include "encodingprobe.h"
#include "linecensus.h"
#include "linedecoder.h"
#include "lineformat.h"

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
// The pieces in the headers above let a caller stream: a census of the bytes block by block
// (on any thread, merged in order), a decision taken from the first bytes and the census, then
// each block split and decoded on its own. A block must end right after a line end, or end the
// input.
namespace LineReader {

constexpr qint64 DefaultChunkSize = 64 * 1024;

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

} // namespace LineReader
