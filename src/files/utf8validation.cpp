#include "utf8validation.h"

#include <QChar>
#include <QtAlgorithms>

namespace LineReader {

qsizetype validUtf8Prefix(const uchar *p, const uchar *end, bool &cut)
{
    const uchar *const begin = p;
    cut = false;
    while (p != end) {
        if (*p < 0x80) {
            p = afterAscii(p + 1, end);
            continue;
        }
        const Utf8Lead lead = utf8Lead(*p);
        const Utf8Decoded::Status status = utf8Sequence(p, end, lead);
        if (status != Utf8Decoded::Valid) {
            cut = status == Utf8Decoded::Cut;
            break;
        }
        p += lead.length;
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
        const Utf8Lead lead = utf8Lead(b);
        if (lead.length != 2)
            pairs = false;
        const Utf8Decoded::Status status = utf8Sequence(p, end, lead);
        if (status != Utf8Decoded::Valid)
            return stopped(status);
        switch (lead.length) {
        case 2:
            pairs = pairs && p[1] >= 0xA1;
            *out++ = char16_t((b & 0x1F) << 6 | (p[1] & 0x3F));
            break;
        case 3:
            *out++ = char16_t((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
            break;
        default: {
            const char32_t code = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12
                    | char32_t(p[2] & 0x3F) << 6 | char32_t(p[3] & 0x3F);
            *out++ = QChar::highSurrogate(code);
            *out++ = QChar::lowSurrogate(code);
        }
        }
        p += lead.length;
    }
    return stopped(Utf8Decoded::Valid);
}

} // namespace LineReader
