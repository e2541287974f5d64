#pragma once

#include "linecensus.h"
#include "lineformat.h"

#include <QByteArray>
#include <QByteArrayView>

namespace LineReader {

// Whether text in the named encoding can be read: the decoder knows the name, and its line
// ends are units of one, two or four bytes. Only such a name may be forced on the reader; other
// names of UTF-16 and UTF-32 (UCS-2, UCS-4, ...) are read as UTF-16 and UTF-32 are.
bool canRead(const QByteArray &encoding);

// The byte-order mark and unit size that the first bytes (four are enough) or a forced encoding
// give; a census needs the unit size. With neither, decoding is not decided yet.
Format prefaceOf(QByteArrayView head, const QByteArray &forcedEncoding = {});
// The whole decision, from the first bytes and a census of the data after the byte-order mark.
Format decide(QByteArrayView head, const Census &census, const QByteArray &forcedEncoding = {});

// The name of the encoding used for lines that are not valid UTF-8.
QByteArray fallbackEncodingName();

} // namespace LineReader
