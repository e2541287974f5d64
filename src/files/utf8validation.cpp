#include "utf8validation.h"

namespace LineReader {

qsizetype validUtf8Prefix(const uchar *p, const uchar *end, bool &cut)
{
    const uchar *const begin = p;
    cut = false;
    while (p != end) {
        const uchar b = *p;
        if (b < 0x80) {
            p = afterAscii(p + 1, end);
            continue;
        }
        int length;
        uchar min = 0x80, max = 0xBF; // the allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                min = 0xA0; // overlong
            else if (b == 0xED)
                max = 0x9F; // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                min = 0x90;
            else if (b == 0xF4)
                max = 0x8F; // above U+10FFFF
        } else {
            return p - begin;
        }
        for (int i = 1; i < length; ++i) {
            if (p + i == end) {
                cut = true;
                return p - begin;
            }
            const uchar next = p[i];
            if (next < (i == 1 ? min : 0x80) || next > (i == 1 ? max : 0xBF))
                return p - begin;
        }
        p += length;
    }
    return p - begin;
}

} // namespace LineReader
