// The rewriting of written mobile numbers: every number it reports is eleven digits of the
// mobile form inside the text, in order and apart, and a whole run of digit groups, whose digits
// are exactly the number's after a country code. The rewritten line changes nothing outside the
// runs it rewrites, each either kept or replaced by its digits, and the extraction finds in it
// only numbers it finds in the line as it was, all of them where no rewrite was held back.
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
    u'0',  u'1',   u'1',   u'1',   u'3',   u'5',   u'8',   u'8',   u'6',   u'6', u'9',   u'2',
    u'4',  u'7',   0xff10, 0xff11, 0xff13, 0xff18, 0xff16, 0xff19, u' ',   u' ', u'-',   u'-',
    u'.',  0x3000, 0xff0d, u'+',   u'+',   u'(',   u')',   0xff08, 0xff09, u'a', u':',   u'/',
    u'\t', 0x4e2d, 0xd83d, 0xde00, 0x0663, u'0',   u'8',   u'6',   u'A',   u'k', 0xff21, 0xff0b,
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

int digitOf(QChar unit)
{
    if (unit.unicode() - u'0' < 10u)
        return unit.unicode() - u'0';
    if (unit.unicode() - u'\uff10' < 10u)
        return unit.unicode() - u'\uff10';
    return -1;
}

bool isSeparator(QChar unit)
{
    return QStringView(u" \u3000-\uff0d.").contains(unit);
}

bool isRunUnit(QChar unit)
{
    return digitOf(unit) >= 0 || isSeparator(unit)
            || QStringView(u"()\uff08\uff09+\uff0b").contains(unit);
}

// The number's stretch of text is one whole run: only digits, separators, parentheses and plus
// signs, no digit touching it, no further group one separator away, and its digits those of the
// number after a country code.
void checkWholeRun(const QString &text, const TextScanner::WrittenNumber &number)
{
    const QStringView stretch = QStringView(text).sliced(number.position, number.length);
    QString digits;
    for (QChar unit : stretch) {
        if (!isRunUnit(unit))
            fail(text, "a number's stretch holds what belongs to no written number");
        if (digitOf(unit) >= 0)
            digits.append(QChar(u'0' + digitOf(unit)));
    }
    const QStringView own(number.digits, 11);
    if (!digits.endsWith(own))
        fail(text, "a number's digits are not the last of its stretch");
    const QStringView code = QStringView(digits).chopped(11);
    if (!code.isEmpty() && code != u"86" && code != u"0086")
        fail(text, "a number's stretch has digits that are no country code in front");

    const auto at
            = [&text](qsizetype i) { return i >= 0 && i < text.size() ? text.at(i) : QChar(); };
    const qsizetype start = number.position;
    const qsizetype end = number.position + number.length;
    if (digitOf(at(start - 1)) >= 0 || digitOf(at(end)) >= 0)
        fail(text, "a digit touches a number");
    if (isSeparator(at(end)) && digitOf(at(end + 1)) >= 0)
        fail(text, "a group follows a number one separator away");
    const bool plus = stretch.left(2).contains(u'+') || stretch.left(2).contains(u'\uff0b');
    if (!plus && isSeparator(at(start - 1)) && digitOf(at(start - 2)) >= 0)
        fail(text, "a group stands one separator in front of a number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = textOf(data, size);

    QList<TextScanner::WrittenNumber> numbers;
    qsizetype end = 0;
    for (TextScanner::WrittenNumber number = TextScanner::findWrittenCellPhone(text, 0);
         number.position >= 0;
         number = TextScanner::findWrittenCellPhone(text, number.position + number.length)) {
        if (number.position < end || number.length < 11
            || number.position + number.length > text.size())
            fail(text, "a number lies outside the text or overlaps the one before");
        if (!isMobile(number.digits))
            fail(text, "a number is not eleven digits of a mobile number");
        checkWholeRun(text, number);
        numbers.append(number);
        end = number.position + number.length;
    }
    if (!numbers.isEmpty() && !TextScanner::mayHoldWrittenCellPhone(text)) {
        // Then each is one plain run of digits, which the plain search finds in it.
        for (const TextScanner::WrittenNumber &number : std::as_const(numbers)) {
            const TextScanner::Match plain = TextScanner::findCellPhone(text, number.position);
            if (plain.position < 0 || plain.position >= number.position + number.length)
                fail(text, "the fast path passes over a written number");
        }
    }

    // Outside the numbers the text stays as it is; each number stays or becomes its digits.
    const QString normalized = Extraction::normalizedCellPhones(text);
    qsizetype copied = 0;
    qsizetype out = 0;
    bool heldBack = false;
    for (const TextScanner::WrittenNumber &number : std::as_const(numbers)) {
        const QStringView between = QStringView(text).sliced(copied, number.position - copied);
        if (QStringView(normalized).sliced(out).left(between.size()) != between)
            fail(text, "the rewrite changed text outside the numbers");
        out += between.size();
        const QStringView written = QStringView(text).sliced(number.position, number.length);
        const QStringView digits(number.digits, 11);
        const QStringView rest = QStringView(normalized).sliced(out);
        if (written != digits && rest.startsWith(digits)) {
            out += 11;
        } else if (rest.startsWith(written)) {
            out += written.size();
            heldBack = heldBack || written != digits;
        } else {
            fail(text, "a number became something other than its digits");
        }
        copied = number.position + number.length;
    }
    if (QStringView(normalized).sliced(out) != QStringView(text).sliced(copied))
        fail(text, "the rewrite changed text after the last number");

    LineProgress progress;
    const std::optional<QStringList> lines = Extraction::normalizeCellPhones({ text }, progress);
    if (!lines || *lines != QStringList { normalized })
        fail(text, "the list differs from the line");

    QStringList before = numbersIn(text);
    const QStringList after = numbersIn(normalized);
    for (const QString &number : after) {
        if (!before.removeOne(number))
            fail(text, "normalizing made a number the line did not hold");
    }
    if (!heldBack && !before.isEmpty())
        fail(text, "a number found before is lost");
    return 0;
}
