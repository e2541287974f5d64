#include "gbdecoder.h"

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <QStringDecoder>
#endif

#include <algorithm>
#include <iterator>

namespace {

// Four bytes in order, as one number: their place in the table.
constexpr int fourByteIndex(uchar b1, uchar b2, uchar b3, uchar b4)
{
    return (((b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}

// Of the four-byte characters, those of the Basic Multilingual Plane come first and those of
// the others start here.
constexpr int BmpFourBytes = fourByteIndex(0x84, 0x31, 0xA4, 0x39) + 1;
constexpr int SupplementaryStart = fourByteIndex(0x90, 0x30, 0x81, 0x30);

struct Mapping
{
    int code;
    char16_t unicode;
};

// The two-byte characters that GB18030, as ICU maps it (the 2005 edition), reads otherwise than
// code page 936 of Windows; the editions of 2000 and 2022 differ in some of them as well.
const Mapping twoByteMappings[] = {
    { 0xA2E3, 0x20AC }, { 0xA6D9, 0xE78D }, { 0xA6DA, 0xE78E }, { 0xA6DB, 0xE78F },
    { 0xA6DC, 0xE790 }, { 0xA6DD, 0xE791 }, { 0xA6DE, 0xE792 }, { 0xA6DF, 0xE793 },
    { 0xA6EC, 0xE794 }, { 0xA6ED, 0xE795 }, { 0xA6F3, 0xE796 }, { 0xA8BC, 0x1E3F },
    { 0xA8BF, 0x01F9 }, { 0xA989, 0x303E }, { 0xA98A, 0x2FF0 }, { 0xA98B, 0x2FF1 },
    { 0xA98C, 0x2FF2 }, { 0xA98D, 0x2FF3 }, { 0xA98E, 0x2FF4 }, { 0xA98F, 0x2FF5 },
    { 0xA990, 0x2FF6 }, { 0xA991, 0x2FF7 }, { 0xA992, 0x2FF8 }, { 0xA993, 0x2FF9 },
    { 0xA994, 0x2FFA }, { 0xA995, 0x2FFB }, { 0xFE50, 0x2E81 }, { 0xFE54, 0x2E84 },
    { 0xFE55, 0x3473 }, { 0xFE56, 0x3447 }, { 0xFE57, 0x2E88 }, { 0xFE58, 0x2E8B },
    { 0xFE59, 0xE81E }, { 0xFE5A, 0x359E }, { 0xFE5B, 0x361A }, { 0xFE5C, 0x360E },
    { 0xFE5D, 0x2E8C }, { 0xFE5E, 0x2E97 }, { 0xFE5F, 0x396E }, { 0xFE60, 0x3918 },
    { 0xFE61, 0xE826 }, { 0xFE62, 0x39CF }, { 0xFE63, 0x39DF }, { 0xFE64, 0x3A73 },
    { 0xFE65, 0x39D0 }, { 0xFE66, 0xE82B }, { 0xFE67, 0xE82C }, { 0xFE68, 0x3B4E },
    { 0xFE69, 0x3C6E }, { 0xFE6A, 0x3CE0 }, { 0xFE6B, 0x2EA7 }, { 0xFE6D, 0xE832 },
    { 0xFE6E, 0x2EAA }, { 0xFE6F, 0x4056 }, { 0xFE70, 0x415F }, { 0xFE71, 0x2EAE },
    { 0xFE72, 0x4337 }, { 0xFE73, 0x2EB3 }, { 0xFE74, 0x2EB6 }, { 0xFE75, 0x2EB7 },
    { 0xFE77, 0x43B1 }, { 0xFE78, 0x43AC }, { 0xFE79, 0x2EBB }, { 0xFE7A, 0x43DD },
    { 0xFE7B, 0x44D6 }, { 0xFE7C, 0x4661 }, { 0xFE7D, 0x464C }, { 0xFE7E, 0xE843 },
    { 0xFE80, 0x4723 }, { 0xFE81, 0x4729 }, { 0xFE82, 0x477C }, { 0xFE83, 0x478D },
    { 0xFE84, 0x2ECA }, { 0xFE85, 0x4947 }, { 0xFE86, 0x497A }, { 0xFE87, 0x497D },
    { 0xFE88, 0x4982 }, { 0xFE89, 0x4983 }, { 0xFE8A, 0x4985 }, { 0xFE8B, 0x4986 },
    { 0xFE8C, 0x499F }, { 0xFE8D, 0x499B }, { 0xFE8E, 0x49B7 }, { 0xFE8F, 0x49B6 },
    { 0xFE90, 0xE854 }, { 0xFE92, 0x4CA3 }, { 0xFE93, 0x4C9F }, { 0xFE94, 0x4CA0 },
    { 0xFE95, 0x4CA1 }, { 0xFE96, 0x4C77 }, { 0xFE97, 0x4CA2 }, { 0xFE98, 0x4D13 },
    { 0xFE99, 0x4D14 }, { 0xFE9A, 0x4D15 }, { 0xFE9B, 0x4D16 }, { 0xFE9C, 0x4D17 },
    { 0xFE9D, 0x4D18 }, { 0xFE9E, 0x4D19 }, { 0xFE9F, 0x4DAE }, { 0xFEA0, 0xE864 },
};

// The four-byte characters of the Basic Multilingual Plane, in runs of code points that follow
// each other: where each run begins, and with which code point.
const Mapping fourByteRuns[] = {
    { 0, 0x0080 }, { 36, 0x00A5 }, { 38, 0x00A9 }, { 45, 0x00B2 }, { 50, 0x00B8 }, { 81, 0x00D8 },
    { 89, 0x00E2 }, { 95, 0x00EB }, { 96, 0x00EE }, { 100, 0x00F4 }, { 103, 0x00F8 },
    { 104, 0x00FB }, { 105, 0x00FD }, { 109, 0x0102 }, { 126, 0x0114 }, { 133, 0x011C },
    { 148, 0x012C }, { 172, 0x0145 }, { 175, 0x0149 }, { 179, 0x014E }, { 208, 0x016C },
    { 306, 0x01CF }, { 307, 0x01D1 }, { 308, 0x01D3 }, { 309, 0x01D5 }, { 310, 0x01D7 },
    { 311, 0x01D9 }, { 312, 0x01DB }, { 313, 0x01DD }, { 341, 0x01FA }, { 428, 0x0252 },
    { 443, 0x0262 }, { 544, 0x02C8 }, { 545, 0x02CC }, { 558, 0x02DA }, { 741, 0x03A2 },
    { 742, 0x03AA }, { 749, 0x03C2 }, { 750, 0x03CA }, { 805, 0x0402 }, { 819, 0x0450 },
    { 820, 0x0452 }, { 7457, 0xE7C7 }, { 7458, 0x1E40 }, { 7922, 0x2011 }, { 7924, 0x2017 },
    { 7925, 0x201A }, { 7927, 0x201E }, { 7934, 0x2027 }, { 7943, 0x2031 }, { 7944, 0x2034 },
    { 7945, 0x2036 }, { 7950, 0x203C }, { 8062, 0x20AD }, { 8148, 0x2104 }, { 8149, 0x2106 },
    { 8152, 0x210A }, { 8164, 0x2117 }, { 8174, 0x2122 }, { 8236, 0x216C }, { 8240, 0x217A },
    { 8262, 0x2194 }, { 8264, 0x219A }, { 8374, 0x2209 }, { 8380, 0x2210 }, { 8381, 0x2212 },
    { 8384, 0x2216 }, { 8388, 0x221B }, { 8390, 0x2221 }, { 8392, 0x2224 }, { 8393, 0x2226 },
    { 8394, 0x222C }, { 8396, 0x222F }, { 8401, 0x2238 }, { 8406, 0x223E }, { 8416, 0x2249 },
    { 8419, 0x224D }, { 8424, 0x2253 }, { 8437, 0x2262 }, { 8439, 0x2268 }, { 8445, 0x2270 },
    { 8482, 0x2296 }, { 8485, 0x229A }, { 8496, 0x22A6 }, { 8521, 0x22C0 }, { 8603, 0x2313 },
    { 8936, 0x246A }, { 8946, 0x249C }, { 9046, 0x254C }, { 9050, 0x2574 }, { 9063, 0x2590 },
    { 9066, 0x2596 }, { 9076, 0x25A2 }, { 9092, 0x25B4 }, { 9100, 0x25BE }, { 9108, 0x25C8 },
    { 9111, 0x25CC }, { 9113, 0x25D0 }, { 9131, 0x25E6 }, { 9162, 0x2607 }, { 9164, 0x260A },
    { 9218, 0x2641 }, { 9219, 0x2643 }, { 11329, 0x2E82 }, { 11331, 0x2E85 }, { 11334, 0x2E89 },
    { 11336, 0x2E8D }, { 11346, 0x2E98 }, { 11361, 0x2EA8 }, { 11363, 0x2EAB }, { 11366, 0x2EAF },
    { 11370, 0x2EB4 }, { 11372, 0x2EB8 }, { 11375, 0x2EBC }, { 11389, 0x2ECB }, { 11682, 0x2FFC },
    { 11686, 0x3004 }, { 11687, 0x3018 }, { 11692, 0x301F }, { 11694, 0x302A }, { 11714, 0x303F },
    { 11716, 0x3094 }, { 11723, 0x309F }, { 11725, 0x30F7 }, { 11730, 0x30FF }, { 11736, 0x312A },
    { 11982, 0x322A }, { 11989, 0x3232 }, { 12102, 0x32A4 }, { 12336, 0x3390 }, { 12348, 0x339F },
    { 12350, 0x33A2 }, { 12384, 0x33C5 }, { 12393, 0x33CF }, { 12395, 0x33D3 }, { 12397, 0x33D6 },
    { 12510, 0x3448 }, { 12553, 0x3474 }, { 12851, 0x359F }, { 12962, 0x360F }, { 12973, 0x361B },
    { 13738, 0x3919 }, { 13823, 0x396F }, { 13919, 0x39D1 }, { 13933, 0x39E0 }, { 14080, 0x3A74 },
    { 14298, 0x3B4F }, { 14585, 0x3C6F }, { 14698, 0x3CE1 }, { 15583, 0x4057 }, { 15847, 0x4160 },
    { 16318, 0x4338 }, { 16434, 0x43AD }, { 16438, 0x43B2 }, { 16481, 0x43DE }, { 16729, 0x44D7 },
    { 17102, 0x464D }, { 17122, 0x4662 }, { 17315, 0x4724 }, { 17320, 0x472A }, { 17402, 0x477D },
    { 17418, 0x478E }, { 17859, 0x4948 }, { 17909, 0x497B }, { 17911, 0x497E }, { 17915, 0x4984 },
    { 17916, 0x4987 }, { 17936, 0x499C }, { 17939, 0x49A0 }, { 17961, 0x49B8 }, { 18664, 0x4C78 },
    { 18703, 0x4CA4 }, { 18814, 0x4D1A }, { 18962, 0x4DAF }, { 19043, 0x9FA6 }, { 33469, 0xE76C },
    { 33470, 0xE7C8 }, { 33471, 0xE7E7 }, { 33484, 0xE815 }, { 33485, 0xE819 }, { 33490, 0xE81F },
    { 33497, 0xE827 }, { 33501, 0xE82D }, { 33505, 0xE833 }, { 33513, 0xE83C }, { 33520, 0xE844 },
    { 33536, 0xE856 }, { 33550, 0xE865 }, { 37845, 0xF92D }, { 37921, 0xF97A }, { 37948, 0xF996 },
    { 38029, 0xF9E8 }, { 38038, 0xF9F2 }, { 38064, 0xFA10 }, { 38065, 0xFA12 }, { 38066, 0xFA15 },
    { 38069, 0xFA19 }, { 38075, 0xFA22 }, { 38076, 0xFA25 }, { 38078, 0xFA2A }, { 39108, 0xFE32 },
    { 39109, 0xFE45 }, { 39113, 0xFE53 }, { 39114, 0xFE58 }, { 39115, 0xFE67 }, { 39116, 0xFE6C },
    { 39265, 0xFF5F }, { 39394, 0xFFE6 },
};

std::optional<char16_t> twoByteMapping(uchar lead, uchar trail)
{
    if (lead != 0xA2 && lead != 0xA6 && lead != 0xA8 && lead != 0xA9 && lead != 0xFE)
        return std::nullopt;
    const int code = lead << 8 | trail;
    const auto *found = std::lower_bound(
            std::begin(twoByteMappings), std::end(twoByteMappings), code,
            [](const Mapping &mapping, int wanted) { return mapping.code < wanted; });
    if (found == std::end(twoByteMappings) || found->code != code)
        return std::nullopt;
    return found->unicode;
}

char16_t fourByteMapping(int index)
{
    const auto *run = std::upper_bound(
            std::begin(fourByteRuns), std::end(fourByteRuns), index,
            [](int wanted, const Mapping &mapping) { return wanted < mapping.code; });
    --run;
    return char16_t(run->unicode + (index - run->code));
}

// What the bytes at a position are.
struct Unit
{
    enum Kind {
        // A character the system converts.
        Passed,
        // A character of the code point given.
        Mapped,
        // No character: one U+FFFD for these bytes.
        Invalid,
        // A sequence the end of the input cuts short.
        Cut,
    };
    Kind kind;
    int size;
    char32_t unicode = 0;
};

bool isTwoByteTrail(uchar byte)
{
    return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

bool isDigit(uchar byte)
{
    return byte >= 0x30 && byte <= 0x39;
}

bool isLead(uchar byte)
{
    return byte >= 0x81 && byte <= 0xFE;
}

// A byte from 0x80 on at p. As ICU, an invalid sequence is the bytes up to the one that broke
// it, that one too where it can start no character; a four-byte one broken after its second
// byte is its first alone, since its second is a digit.
Unit gb18030Unit(const uchar *p, const uchar *end)
{
    const uchar lead = p[0];
    if (!isLead(lead))
        return { Unit::Invalid, 1 };
    if (end - p < 2)
        return { Unit::Cut, int(end - p) };
    const uchar second = p[1];
    if (isTwoByteTrail(second)) {
        if (const std::optional<char16_t> mapped = twoByteMapping(lead, second))
            return { Unit::Mapped, 2, *mapped };
        return { Unit::Passed, 2 };
    }
    if (!isDigit(second))
        return { Unit::Invalid, second == 0xFF ? 2 : 1 };
    if (end - p < 3)
        return { Unit::Cut, int(end - p) };
    if (!isLead(p[2]))
        return { Unit::Invalid, 1 };
    if (end - p < 4)
        return { Unit::Cut, int(end - p) };
    if (!isDigit(p[3]))
        return { Unit::Invalid, 1 };
    const int index = fourByteIndex(lead, second, p[2], p[3]);
    if (index < BmpFourBytes)
        return { Unit::Mapped, 4, fourByteMapping(index) };
    if (index >= SupplementaryStart && index - SupplementaryStart <= 0xFFFFF)
        return { Unit::Mapped, 4, char32_t(0x10000 + index - SupplementaryStart) };
    return { Unit::Invalid, 4 };
}

Unit gbkUnit(const uchar *p, const uchar *end)
{
    const uchar lead = p[0];
    if (lead == 0x80)
        return { Unit::Mapped, 1, 0x20AC };
    if (lead == 0xFF)
        return { Unit::Mapped, 1, 0xF8F5 };
    if (end - p < 2)
        return { Unit::Cut, 1 };
    // Every byte that is no trail byte is a character of its own.
    if (isTwoByteTrail(p[1]))
        return { Unit::Passed, 2 };
    return { Unit::Invalid, 1 };
}

// Bytes handed to the system at once, at most: it counts them in an int.
constexpr qsizetype MaxRunBytes = 1 << 30;

} // namespace

std::optional<GbDecoder::Table> GbDecoder::tableForName(QByteArrayView name)
{
    const QByteArray upper = name.toByteArray().toUpper();
    if (upper == "GB18030" || upper == "WINDOWS-54936" || upper == "CP54936")
        return Gb18030;
    // ICU's GB2312 is the EUC-CN of IBM; that of Windows is read as its superset, GBK.
    for (const char *gbk : { "GBK", "CP936", "MS936", "WINDOWS-936", "GB2312", "EUC-CN" }) {
        if (upper == gbk)
            return Gbk;
    }
    return std::nullopt;
}

QChar *GbDecoder::appendToBuffer(QChar *out, QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const uchar *const end = p + bytes.size();
    const uchar *run = p;
    while (p != end) {
        if (*p < 0x80 && p - run < MaxRunBytes) {
            ++p;
            continue;
        }
        const Unit unit = *p < 0x80   ? Unit { Unit::Passed, 1 }
                : m_table == Gb18030 ? gb18030Unit(p, end)
                                     : gbkUnit(p, end);
        if (unit.kind == Unit::Passed && p - run < MaxRunBytes) {
            p += unit.size;
            continue;
        }
        out = convertRun(out, QByteArrayView(run, p));
        run = p;
        if (unit.kind == Unit::Passed)
            continue;
        switch (unit.kind) {
        case Unit::Mapped:
            if (QChar::requiresSurrogates(unit.unicode)) {
                *out++ = QChar(QChar::highSurrogate(unit.unicode));
                *out++ = QChar(QChar::lowSurrogate(unit.unicode));
            } else {
                *out++ = QChar(char16_t(unit.unicode));
            }
            break;
        case Unit::Invalid:
            *out++ = QChar::ReplacementCharacter;
            m_error = true;
            break;
        default:
            m_error = true;
            break;
        }
        p += unit.size;
        run = p;
    }
    return convertRun(out, QByteArrayView(run, end));
}

QString GbDecoder::decode(QByteArrayView bytes)
{
    QString text(requiredSpace(bytes.size()), Qt::Uninitialized);
    text.truncate(appendToBuffer(text.data(), bytes) - text.constData());
    return text;
}

QChar *GbDecoder::convertRun(QChar *out, QByteArrayView bytes) const
{
    if (bytes.isEmpty())
        return out;
#ifdef Q_OS_WIN
    // Code page 54936, GB18030, is missing from Wine and maps by an edition that depends on the
    // version of Windows: what 936 does not read as GB18030 does never gets here.
    const UINT codePage = 936;
    const int size = int(bytes.size());
    const int written = MultiByteToWideChar(codePage, 0, bytes.data(), size,
                                            reinterpret_cast<wchar_t *>(out), size);
    return out + written;
#else
    // Elsewhere ICU converts: only to compare the two.
    QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
    return decoder.appendToBuffer(out, bytes);
#endif
}
