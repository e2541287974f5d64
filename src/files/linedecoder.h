#pragma once

#include "lineformat.h"

#include <QByteArrayView>
#include <QStringList>

namespace LineReader {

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

} // namespace LineReader
