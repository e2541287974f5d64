#pragma once

#include "linecensus.h"

#include <QtGlobal>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Copies ASCII bytes to UTF-16 units.
inline char16_t *widenAscii(const uchar *p, const uchar *end, char16_t *out)
{
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; end - p >= 16; p += 16, out += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    }
#endif
    while (p != end)
        *out++ = *p++;
    return out;
}

// What decodeUtf8() found.
struct Utf8Decoded
{
    enum Status {
        Valid,
        // At stop, a sequence that is no UTF-8.
        Invalid,
        // At stop, a sequence that was valid so far when the end cut it short.
        Cut,
    };
    Status status;
    const uchar *stop;
    // Just after the last unit written: the text of [p, stop).
    char16_t *out;
    // Every sequence beyond ASCII in [p, stop) has two bytes, the second of them from 0xA1 on.
    bool pairsAsGb2312;
};

// The sequence that a byte above ASCII starts: its length, 0 where it starts none, and the range
// its second byte must be in, which shuts out overlong forms, surrogates and what lies above
// U+10FFFF.
struct Utf8Lead
{
    int length;
    uchar min;
    uchar max;
};

inline Utf8Lead utf8Lead(uchar b)
{
    if (b >= 0xC2 && b <= 0xDF)
        return { 2, 0x80, 0xBF };
    if (b >= 0xE0 && b <= 0xEF)
        return { 3, uchar(b == 0xE0 ? 0xA0 : 0x80), uchar(b == 0xED ? 0x9F : 0xBF) };
    if (b >= 0xF0 && b <= 0xF4)
        return { 4, uchar(b == 0xF0 ? 0x90 : 0x80), uchar(b == 0xF4 ? 0x8F : 0xBF) };
    return { 0, 0, 0 };
}

// What the sequence at p that lead starts is: Valid when it is whole, Cut when it is valid as far
// as end, which cuts it short.
inline Utf8Decoded::Status utf8Sequence(const uchar *p, const uchar *end, Utf8Lead lead)
{
    const auto isTrail = [](uchar byte) { return (byte & 0xC0) == 0x80; };
    if (lead.length == 0)
        return Utf8Decoded::Invalid;
    // Whole sequences, the common case, are checked without a loop.
    if (end - p >= lead.length) {
        const bool valid = p[1] >= lead.min && p[1] <= lead.max
                && (lead.length < 3 || isTrail(p[2])) && (lead.length < 4 || isTrail(p[3]));
        return valid ? Utf8Decoded::Valid : Utf8Decoded::Invalid;
    }
    for (int i = 1; i < lead.length; ++i) {
        if (p + i == end)
            return Utf8Decoded::Cut;
        if (i == 1 ? (p[1] < lead.min || p[1] > lead.max) : !isTrail(p[i]))
            return Utf8Decoded::Invalid;
    }
    return Utf8Decoded::Cut;
}

// How much of [p, end) is valid UTF-8; cut is set when all of it is, but for a sequence that
// the end cuts short.
qsizetype validUtf8Prefix(const uchar *p, const uchar *end, bool &cut);

// Validates [p, end) as validUtf8Prefix() does and decodes it as it goes. out must have room for
// a unit per byte: more than the text takes, and written ahead of it.
Utf8Decoded decodeUtf8(const uchar *p, const uchar *end, char16_t *out);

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
