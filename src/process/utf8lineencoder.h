#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Writes UTF-8 itself: Qt's encoder builds a temporary array on every call, which costs more
// than encoding the short lines of a list. A lone surrogate becomes U+FFFD, as with Qt.
class Utf8LineEncoder
{
public:
    explicit Utf8LineEncoder(QByteArrayView lineEnd) : m_lineEnd(lineEnd) { }

    qsizetype maxSize(qsizetype length) const { return 3 * length + m_lineEnd.size(); }

    bool append(char *&out, QStringView line) const
    {
        // A local cursor: stores through a char pointer could change the caller's one.
        char *o = out;
        const char16_t *p = line.utf16();
        const char16_t *const end = p + line.size();
        while (p != end) {
            p = copyAscii(p, end, o);
            if (p == end)
                break;
            const char16_t c = *p++;
            if (c < 0x800) {
                *o++ = char(0xC0 | (c >> 6));
                *o++ = char(0x80 | (c & 0x3F));
            } else if (QChar::isHighSurrogate(c) && p != end && QChar::isLowSurrogate(*p)) {
                const char32_t u = QChar::surrogateToUcs4(c, *p++);
                *o++ = char(0xF0 | (u >> 18));
                *o++ = char(0x80 | ((u >> 12) & 0x3F));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            } else {
                const char16_t u
                        = QChar::isSurrogate(c) ? char16_t(QChar::ReplacementCharacter) : c;
                *o++ = char(0xE0 | (u >> 12));
                *o++ = char(0x80 | ((u >> 6) & 0x3F));
                *o++ = char(0x80 | (u & 0x3F));
            }
        }
        std::memcpy(o, m_lineEnd.data(), m_lineEnd.size());
        out = o + m_lineEnd.size();
        return true;
    }

private:
    // Copies the run of ASCII characters at p, eight at a time where it can.
    static const char16_t *copyAscii(const char16_t *p, const char16_t *end, char *&out)
    {
#ifdef __SSE2__
        const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
        const __m128i zero = _mm_setzero_si128();
        while (end - p >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i high = _mm_and_si128(units, nonAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF)
                break;
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
            p += 8;
            out += 8;
        }
#endif
        while (p != end && *p < 0x80)
            *out++ = char(*p++);
        return p;
    }

    QByteArrayView m_lineEnd;
};
