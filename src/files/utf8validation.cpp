#include "utf8validation.h"

#include <QChar>
#include <QtAlgorithms>

namespace LineReader {

qsizetype validUtf8Prefix(const uchar *p, const uchar *end, bool &cut)
{
    const uchar *const begin = p;
    cut = false;
    const auto isTrail = [](uchar byte) { return (byte & 0xC0) == 0x80; };
    while (p != end) {
        const uchar b = *p;
        if (b < 0x80) {
            p = afterAscii(p + 1, end);
            continue;
        }
        // The allowed range of the second byte, and the sequence's length.
        uchar min = 0x80, max = 0xBF;
        qsizetype length;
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
        // Whole sequences, the common case, are checked without a loop.
        if (end - p >= length) {
            const bool valid = p[1] >= min && p[1] <= max && (length < 3 || isTrail(p[2]))
                    && (length < 4 || isTrail(p[3]));
            if (!valid)
                break;
            p += length;
            continue;
        }
        for (qsizetype i = 1; i < length; ++i) {
            if (p + i == end) {
                cut = true;
                return p - begin;
            }
            if (i == 1 ? (p[1] < min || p[1] > max) : !isTrail(p[i]))
                return p - begin;
        }
    }
    return p - begin;
}

Utf8Decoded decodeUtf8(const uchar *p, const uchar *end, char16_t *out)
{
    bool pairs = true;
    const auto stopped = [&](Utf8Decoded::Status status) {
        return Utf8Decoded { status, p, out, pairs };
    };
    while (p != end) {
        const uchar b = *p;
        if (b < 0x80) {
#ifdef __SSE2__
            // Sixteen units are written where sixteen bytes are left: never past a unit per byte.
            const __m128i zero = _mm_setzero_si128();
            while (end - p >= 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8),
                                 _mm_unpackhi_epi8(bytes, zero));
                const uint high = uint(_mm_movemask_epi8(bytes));
                if (high) {
                    const uint ascii = qCountTrailingZeroBits(high);
                    p += ascii;
                    out += ascii;
                    break;
                }
                p += 16;
                out += 16;
            }
#endif
            while (p != end && *p < 0x80)
                *out++ = *p++;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            if (end - p < 2)
                return stopped(Utf8Decoded::Cut);
            const uchar c1 = p[1];
            if ((c1 & 0xC0) != 0x80)
                return stopped(Utf8Decoded::Invalid);
            pairs = pairs && c1 >= 0xA1;
            *out++ = char16_t((b & 0x1F) << 6 | (c1 & 0x3F));
            p += 2;
            continue;
        }
        pairs = false;
        if (b >= 0xE0 && b <= 0xEF) {
            const uchar min = b == 0xE0 ? 0xA0 : 0x80; // overlong
            const uchar max = b == 0xED ? 0x9F : 0xBF; // surrogates
            if (end - p < 2)
                return stopped(Utf8Decoded::Cut);
            const uchar c1 = p[1];
            if (c1 < min || c1 > max)
                return stopped(Utf8Decoded::Invalid);
            if (end - p < 3)
                return stopped(Utf8Decoded::Cut);
            const uchar c2 = p[2];
            if ((c2 & 0xC0) != 0x80)
                return stopped(Utf8Decoded::Invalid);
            *out++ = char16_t((b & 0x0F) << 12 | (c1 & 0x3F) << 6 | (c2 & 0x3F));
            p += 3;
            continue;
        }
        if (b >= 0xF0 && b <= 0xF4) {
            const uchar min = b == 0xF0 ? 0x90 : 0x80;
            const uchar max = b == 0xF4 ? 0x8F : 0xBF; // above U+10FFFF
            if (end - p < 2)
                return stopped(Utf8Decoded::Cut);
            const uchar c1 = p[1];
            if (c1 < min || c1 > max)
                return stopped(Utf8Decoded::Invalid);
            if (end - p < 3)
                return stopped(Utf8Decoded::Cut);
            const uchar c2 = p[2];
            if ((c2 & 0xC0) != 0x80)
                return stopped(Utf8Decoded::Invalid);
            if (end - p < 4)
                return stopped(Utf8Decoded::Cut);
            const uchar c3 = p[3];
            if ((c3 & 0xC0) != 0x80)
                return stopped(Utf8Decoded::Invalid);
            const char32_t code = char32_t(b & 0x07) << 18 | char32_t(c1 & 0x3F) << 12
                    | char32_t(c2 & 0x3F) << 6 | char32_t(c3 & 0x3F);
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
            p += 4;
            continue;
        }
        return stopped(Utf8Decoded::Invalid);
    }
    return stopped(Utf8Decoded::Valid);
}

} // namespace LineReader
