#pragma once

#include "linecensus.h"

#include <QtGlobal>

#include <cstring>

namespace LineReader {

// Past the ASCII bytes at p, eight at a time.
inline const uchar *afterAscii(const uchar *p, const uchar *end)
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
qsizetype validUtf8Prefix(const uchar *p, const uchar *end, bool &cut);

inline Census::LineClass classOf(const uchar *p, const uchar *end, bool atEnd)
{
    bool cut;
    const qsizetype valid = validUtf8Prefix(p, end, cut);
    if (valid == end - p || (cut && atEnd))
        return Census::Utf8;
    return Census::Other;
}

inline bool isAscii(const char *p, qsizetype size)
{
    const auto *begin = reinterpret_cast<const uchar *>(p);
    return afterAscii(begin, begin + size) == begin + size;
}

} // namespace LineReader
