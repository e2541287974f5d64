#pragma once

#include "vrxnum_global.h"

#include <QStringList>

#include <atomic>
#include <optional>

class QIODevice;

// Splits a text file into its lines without losing any of them.
//
// A byte-order mark selects its Unicode encoding and is dropped. Without one the data is read
// as UTF-8 when it is valid UTF-8, and otherwise in the local 8-bit code page; where that code
// page is UTF-8 itself, GB18030 takes its place, so lists saved on a Chinese Windows system
// read the same everywhere.
//
// A line ends at LF. A CR right before the LF, or as the very last character, is dropped; any
// other CR stays. The last line counts without a line end; a final line end adds no entry.
namespace LineReader {

constexpr qint64 DefaultChunkSize = 4 * 1024 * 1024;

// Reads from the current position to the end of the device. Returns nothing when *stop became
// true (checked once per chunk) or when the device failed; device.errorString() then says why.
VRXNUM_EXPORT std::optional<QStringList> readLines(QIODevice &device,
                                                   const std::atomic_bool *stop = nullptr,
                                                   qint64 chunkSize = DefaultChunkSize);

// The name of the encoding used for data that is not valid UTF-8.
VRXNUM_EXPORT QByteArray fallbackEncodingName();

} // namespace LineReader
