#pragma once

#include <QByteArray>

namespace LineReader {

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
    // fallback encoding as Chinese (see linereader.h) is read in it.
    bool fallbackSeen = false;
};

} // namespace LineReader
