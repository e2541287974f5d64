// The rewriting of written mobile numbers: every number it reports is eleven digits of the
// mobile form inside the text, in order and apart; the rewritten line is never longer, keeps a
// line without such a number as it is, and yields every number that the line gave before.
//
// The first byte picks how the rest becomes text (its value modulo 2):
//   0  every byte picks a unit of an alphabet of digits, separators, country-code characters
//      and a few others;
//   1  the bytes are UTF-16 LE code units.

#include "fuzztext.h"

#include "common/lineprogress.h"
#include "process/extraction.h"
#include "process/textscanner.h"

#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

constexpr char16_t alphabet[] = {
    u'0',   u'1',   u'1',   u'1',   u'3',   u'5',   u'8',   u'8',   u'6',   u'6',   u'9',
    u'2',   u'4',   u'7',   0xff10, 0xff11, 0xff13, 0xff18, 0xff16, 0xff19, u' ',   u' ',
    u'-',   u'-',   u'.',   0x3000, 0xff0d, u'+',   u'+',   u'(',   u')',   0xff08, 0xff09,
    u'a',   u':',   u'/',   u'\t',  0x4e2d, 0xd83d, 0xde00, 0x0663, u'0',   u'8',   u'6',
};

constexpr qsizetype MaxUnits = 1024;

QString textOf(const uint8_t *data, size_t size)
{
    QString text;
    if (size == 0)
        return text;
    const bool wide = data[0] % 2;
    ++data;
    --size;
    if (wide)
        return utf16LeText(data, size, MaxUnits);
    for (size_t i = 0; i < size && text.size() < MaxUnits; ++i)
        text.append(QChar(alphabet[data[i] % std::size(alphabet)]));
    return text;
}

[[noreturn]] void fail(const QString &text, const char *what)
{
    std::fprintf(stderr, "normalize: %s on \"%s\"\n", what, escapedText(text).constData());
    std::abort();
}

bool isMobile(const char16_t (&digits)[11])
{
    if (digits[0] != u'1' || digits[1] < u'3' || digits[1] > u'9')
        return false;
    for (char16_t digit : digits) {
        if (digit < u'0' || digit > u'9')
            return false;
    }
    return true;
}

QStringList numbersIn(const QString &text)
{
    LineProgress progress;
    return Extraction::cellPhones({ text }, progress).value();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = textOf(data, size);

    bool found = false;
    qsizetype end = 0;
    for (TextScanner::WrittenNumber number = TextScanner::findWrittenCellPhone(text, 0);
         number.position >= 0;
         number = TextScanner::findWrittenCellPhone(text, number.position + number.length)) {
        found = true;
        if (number.position < end || number.length < 11
            || number.position + number.length > text.size())
            fail(text, "a number lies outside the text or overlaps the one before");
        if (!isMobile(number.digits))
            fail(text, "a number is not eleven digits of a mobile number");
        end = number.position + number.length;
    }

    const QString normalized = Extraction::normalizedCellPhones(text);
    if (!found && normalized != text)
        fail(text, "a line without a number changed");
    if (normalized.size() > text.size())
        fail(text, "the line grew");

    LineProgress progress;
    const std::optional<QStringList> lines = Extraction::normalizeCellPhones({ text }, progress);
    if (!lines || *lines != QStringList { normalized })
        fail(text, "the list differs from the line");

    QStringList after = numbersIn(normalized);
    for (const QString &number : numbersIn(text)) {
        if (!after.removeOne(number))
            fail(text, "a number found before is lost");
    }
    return 0;
}
