// The hand-written matchers against QRegExp with the patterns they stand for: every match of a
// whole scan, and single searches from the first positions. The extraction of numbers, which
// drops a match that is the tail of a longer run of digits and adds the numbers written with
// separators, is compared with the same extraction through a QRegExp that it does not recognise
// as its own, which looks for written numbers in every line instead of only where the plain scan
// saw a sign of one.
//
// The first byte picks how the rest becomes text (its value modulo 3):
//   0  bytes below 0x80 stay as they are, the others pick one of the non-ASCII units below;
//   1  every byte picks a unit of the whole alphabet, so that random bytes hit all three
//      patterns often;
//   2  the bytes are UTF-16 LE code units, surrogate halves and all.

#include "fuzztext.h"

#include "common/lineprogress.h"
#include "process/extraction.h"
#include "process/textscanner.h"

#include <numberreg.h>

#include <QRegExp>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

// Units whose class is easy to get wrong: spaces that are not ASCII, a format character, letters,
// digits and marks of other scripts, and surrogate halves.
constexpr char16_t nonAscii[] = {
    0x0085, 0x00a0, 0x1680, 0x2028, 0x3000, 0x200b, 0x00e9, 0x4e2d, 0x01c5, 0x02b0,
    0x0663, 0xff11, 0x00b2, 0x2160, 0x0301, 0x0903, 0x20dd, 0xd83d, 0xde00, 0xfeff,
};

// Digits, scheme letters and separators are repeated so that they come up more often. '[' to
// '`' lie inside the scheme pattern's range A-z.
constexpr char16_t alphabet[] = {
    u'0',   u'1',   u'2',   u'3',   u'4',   u'5',   u'6',   u'7',   u'8',   u'9',   u'1',
    u'3',   u'8',   u'a',   u'b',   u'h',   u't',   u'p',   u'z',   u'A',   u'Z',   u'_',
    u'@',   u'@',   u'.',   u'.',   u'-',   u'+',   u':',   u':',   u'/',   u'/',   u' ',
    u'\t',  u'\n',  u'\r',  u'\v',  u'[',   u'\\',  u'^',   u'`',   u'?',   u'=',   0x0085,
    0x00a0, 0x1680, 0x2028, 0x3000, 0x200b, 0x00e9, 0x4e2d, 0x01c5, 0x02b0, 0x0663, 0xff11,
    0x00b2, 0x2160, 0x0301, 0x0903, 0x20dd, 0xd83d, 0xde00, 0xfeff, 0x0000,
};
static_assert(std::size(alphabet) == 64);

// The number pattern written another way, so that the extraction takes the QRegExp path.
const QString foreignNumberPattern = QStringLiteral("1[3456789][0-9]{9}(?![0-9])");

// QRegExp scans are quadratic at worst; longer texts add nothing the short ones miss.
constexpr qsizetype MaxUnits = 1024;
// Searches from each of the first positions, where 'from' cuts into a would-be match.
constexpr qsizetype SearchedPositions = 24;

QString textOf(const uint8_t *data, size_t size)
{
    QString text;
    if (size == 0)
        return text;
    const int mode = data[0] % 3;
    ++data;
    --size;
    if (mode == 2)
        return utf16LeText(data, size, MaxUnits);
    for (size_t i = 0; i < size && text.size() < MaxUnits; ++i) {
        const uint8_t byte = data[i];
        if (mode == 1)
            text.append(QChar(alphabet[byte % std::size(alphabet)]));
        else if (byte < 0x80)
            text.append(QChar(char16_t(byte)));
        else
            text.append(QChar(nonAscii[byte % std::size(nonAscii)]));
    }
    return text;
}

struct Kind
{
    const char *name;
    QRegExp matcher;
    TextScanner::Match (*find)(QStringView, qsizetype);
    std::optional<QStringList> (*extract)(const QStringList &, LineProgress &);
};

Kind *kinds()
{
    static Kind all[] = {
        { "number", NumberReg::getCellPhoneReg(), &TextScanner::findCellPhone,
          &Extraction::cellPhones },
        { "email", QRegExp(QStringLiteral(R"(\w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*)")),
          &TextScanner::findEmail, &Extraction::emails },
        { "url", QRegExp(QStringLiteral(R"([a-zA-z]+://[^\s]*)")), &TextScanner::findUrl,
          &Extraction::urls },
    };
    return all;
}

[[noreturn]] void fail(const Kind &kind, const QString &text, const char *what)
{
    std::fprintf(stderr, "%s scanner: %s on \"%s\"\n", kind.name, what,
                 escapedText(text).constData());
    std::abort();
}

QStringList referenceScan(Kind &kind, const QString &text)
{
    QStringList found;
    int from = 0;
    for (int position; (position = kind.matcher.indexIn(text, from, QRegExp::CaretAtZero)) >= 0;) {
        // None of the patterns matches an empty text, so the scan always moves on.
        if (kind.matcher.matchedLength() <= 0)
            fail(kind, text, "QRegExp matched an empty text");
        found.append(kind.matcher.cap(0));
        from = position + kind.matcher.matchedLength();
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = textOf(data, size);
    for (int k = 0; k < 3; ++k) {
        Kind &kind = kinds()[k];
        LineProgress referenceProgress;
        const QStringList expected = k == 0
                ? Extraction::cellPhonesMatching({ text }, QRegExp(foreignNumberPattern),
                                                 referenceProgress)
                          .value()
                : referenceScan(kind, text);
        LineProgress progress;
        const std::optional<QStringList> found = kind.extract({ text }, progress);
        if (!found || *found != expected) {
            std::fprintf(stderr, "expected %lld matches, found %lld\n",
                         static_cast<long long>(expected.size()),
                         found ? static_cast<long long>(found->size()) : -1LL);
            fail(kind, text, "the scan differs");
        }

        // One past the end as well: no match may start there.
        const qsizetype lastFrom = qMin(text.size() + 1, SearchedPositions);
        for (qsizetype from = 0; from <= lastFrom; ++from) {
            const int position = kind.matcher.indexIn(text, int(from), QRegExp::CaretAtZero);
            const TextScanner::Match match = kind.find(text, from);
            if (match.position != position
                || (position >= 0 && match.length != kind.matcher.matchedLength())) {
                std::fprintf(stderr, "from %lld: expected %d+%d, found %lld+%lld\n",
                             static_cast<long long>(from), position,
                             position >= 0 ? kind.matcher.matchedLength() : 0,
                             static_cast<long long>(match.position),
                             static_cast<long long>(match.length));
                fail(kind, text, "a search differs");
            }
        }
    }
    return 0;
}
