#include "filekind.h"

#include <cstring>

namespace {

bool startsWith(QByteArrayView head, QByteArrayView magic)
{
    return head.size() >= magic.size() && std::memcmp(head.data(), magic.data(), magic.size()) == 0;
}

// Whether every NUL byte sits where UTF-16 or UTF-32 text puts one: in the high half of a
// 16-bit unit (ASCII and Latin text), or in the upper bytes of a 32-bit one. Chinese text in
// UTF-16 has few NULs, but still only on one side.
bool nulsFitUnicode(QByteArrayView head)
{
    // For each position modulo 4, whether a NUL was seen there.
    bool nulAt[4] = {};
    bool any = false;
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head.at(i) == 0) {
            nulAt[i % 4] = true;
            any = true;
        }
    }
    if (!any)
        return true;
    const bool onlyOdd = !nulAt[0] && !nulAt[2];
    const bool onlyEven = !nulAt[1] && !nulAt[3];
    if (onlyOdd || onlyEven)
        return true;
    // UTF-32: the top byte of every unit is NUL, little- or big-endian.
    bool topLittle = true;
    bool topBig = true;
    for (qsizetype i = 0; i + 3 < head.size(); i += 4) {
        topLittle = topLittle && head.at(i + 3) == 0;
        topBig = topBig && head.at(i) == 0;
    }
    return head.size() >= 4 && (topLittle || topBig);
}

} // namespace

namespace FileKind {

Kind of(QByteArrayView head)
{
    head = head.first(qMin(head.size(), HeadSize));
    // Byte-order marks; UTF-32's little-endian one starts as UTF-16's does.
    for (QByteArrayView bom : { QByteArrayView("\xEF\xBB\xBF"), QByteArrayView("\xFF\xFE"),
                                QByteArrayView("\xFE\xFF"), QByteArrayView("\0\0\xFE\xFF", 4) }) {
        if (startsWith(head, bom))
            return Text;
    }
    if (startsWith(head, "PK\x03\x04") || startsWith(head, "PK\x05\x06")
        || startsWith(head, "PK\x07\x08"))
        return Zip;
    if (startsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return OfficeLegacy;
    if (startsWith(head, "%PDF-"))
        return Pdf;
    if (startsWith(head, "\x89PNG\r\n\x1A\n") || startsWith(head, "\xFF\xD8\xFF")
        || startsWith(head, "GIF87a") || startsWith(head, "GIF89a")
        || (startsWith(head, "RIFF") && head.size() >= 12 && head.sliced(8, 4) == "WEBP"))
        return Image;
    if (startsWith(head, "\x1F\x8B") || startsWith(head, "7z\xBC\xAF\x27\x1C")
        || startsWith(head, "Rar!\x1A\x07"))
        return Archive;
    const bool nuls = !head.isEmpty() && std::memchr(head.data(), 0, size_t(head.size()));
    if (startsWith(head,
                   "\x7F"
                   "ELF")
        || (startsWith(head, "MZ") && nuls))
        return Executable;
    return nulsFitUnicode(head) ? Text : Binary;
}

} // namespace FileKind
