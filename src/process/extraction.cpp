#include "extraction.h"

#include "common/lineprogress.h"
#include "textscanner.h"

#include <QRegExp>

#include <numberreg.h>

namespace {

// A match covering its whole line shares that line instead of copying it.
inline QString matchedText(const QString &line, qsizetype position, qsizetype length)
{
    return length == line.size() ? line : line.mid(position, length);
}

// scanLine(line, result) appends the matches of one line to the result.
template <typename ScanLine>
std::optional<QStringList> extract(const QStringList &lines, LineProgress &progress,
                                   ScanLine scanLine)
{
    if (progress.stopRequested())
        return std::nullopt;
    const int count = int(lines.size());
    progress.start(count);
    // Room for a match a line up front: a list that grows copies itself into new memory while
    // it holds the allocator's lock, and on millions of lines that holds up the GUI thread. The
    // pages of the room left over are never touched; they go back at the end only where they
    // are most of it, since giving them back copies the whole list.
    QStringList result;
    result.reserve(count);
    for (int i = 0; i < count; ++i) {
        scanLine(lines.at(i), result);
        if (!progress.lineDone(i))
            return std::nullopt;
    }
    if (result.size() < result.capacity() / 2)
        result.squeeze();
    return result;
}

bool isWrittenDigit(QChar unit)
{
    return unit.unicode() - u'0' < 10u || unit.unicode() - u'\uff10' < 10u;
}

bool keepsEverything(const QString &, qsizetype)
{
    return true;
}

// Whether a cell-phone number found at position stands on its own: the ASCII digits right in
// front of it, if any, are a country code and not the head of a longer number.
bool standsAlone(const QString &line, qsizetype position)
{
    // Further back than a country code's length, the answer is known.
    constexpr qsizetype Longest = 5;
    qsizetype start = position;
    while (start > 0 && position - start < Longest && line.at(start - 1).unicode() - u'0' < 10u)
        --start;
    const QStringView front = QStringView(line).sliced(start, position - start);
    return front.isEmpty() || front == u"86" || front == u"0086";
}

template <TextScanner::Match (*find)(QStringView, qsizetype),
          bool (*keep)(const QString &, qsizetype) = keepsEverything>
void scanLine(const QString &line, QStringList &result)
{
    for (TextScanner::Match match = find(line, 0); match.position >= 0;
         match = find(line, match.position + match.length)) {
        if (keep(line, match.position))
            result.append(matchedText(line, match.position, match.length));
    }
}

// Every match of a QRegExp that keep accepts; one that matches an empty text moves on one
// character past it.
template <typename Keep>
std::optional<QStringList> scanRegExp(const QStringList &lines, const QRegExp &matcher,
                                      LineProgress &progress, Keep keep)
{
    QRegExp regExp = matcher;
    return extract(lines, progress, [&regExp, &keep](const QString &line, QStringList &result) {
        for (int from = 0; from <= line.size();) {
            const int position = regExp.indexIn(line, from, QRegExp::CaretAtZero);
            if (position < 0)
                break;
            const int length = regExp.matchedLength();
            if (keep(line, position))
                result.append(matchedText(line, position, length));
            from = position + qMax(length, 1);
        }
    });
}

// The numbers of a line in its order: the plain matches that standsAlone() keeps, and the
// written numbers that accept takes. A written number that holds a plain match that stands
// alone is that match, written with a country code or parentheses; it gives way to it, so that
// the line's string is shared as before.
template <typename FindPlain, typename Accept>
void appendCellPhones(const QString &line, QStringList &result, FindPlain findPlain, Accept accept)
{
    using TextScanner::findWrittenCellPhone;
    TextScanner::Match plain = findPlain(0);
    TextScanner::WrittenNumber written = findWrittenCellPhone(line, 0);
    while (plain.position >= 0 || written.position >= 0) {
        const qsizetype writtenEnd = written.position + written.length;
        if (written.position >= 0 && (plain.position < 0 || writtenEnd <= plain.position)) {
            const QStringView digits(written.digits, 11);
            if (accept(digits))
                result.append(digits.toString());
            written = findWrittenCellPhone(line, writtenEnd);
        } else if (written.position >= 0 && written.position < plain.position + plain.length) {
            // A plain match that is no number of its own, as the tail of "８613812345678", is
            // the written number's last digits: that one stands.
            if (!standsAlone(line, plain.position)) {
                const QStringView digits(written.digits, 11);
                if (accept(digits))
                    result.append(digits.toString());
                while (plain.position >= 0 && plain.position < writtenEnd)
                    plain = findPlain(plain.position + qMax<qsizetype>(plain.length, 1));
            }
            written = findWrittenCellPhone(line, writtenEnd);
        } else {
            if (standsAlone(line, plain.position))
                result.append(matchedText(line, plain.position, plain.length));
            plain = findPlain(plain.position + qMax<qsizetype>(plain.length, 1));
        }
    }
}

void scanCellPhones(const QString &line, QStringList &result)
{
    // Most lines hold their numbers as plain runs of digits, if any: one pass finds those and
    // tells whether the line needs another.
    const qsizetype before = result.size();
    bool written = false;
    for (TextScanner::Match match = TextScanner::findCellPhone(line, 0, &written);
         match.position >= 0;
         match = TextScanner::findCellPhone(line, match.position + match.length, &written)) {
        if (standsAlone(line, match.position))
            result.append(matchedText(line, match.position, match.length));
    }
    if (!written)
        return;
    result.resize(before);
    appendCellPhones(
            line, result,
            [&line](qsizetype from) { return TextScanner::findCellPhone(line, from); },
            [](QStringView) { return true; });
}

bool isScannedCellPhoneMatcher(const QRegExp &matcher)
{
    // Case does not matter to a pattern of digits, nor does minimal matching to a fixed length.
    return matcher.pattern() == TextScanner::CellPhonePattern
            && matcher.patternSyntax() == QRegExp::RegExp;
}

} // namespace

namespace Extraction {

std::optional<QStringList> cellPhones(const QStringList &lines, LineProgress &progress)
{
    return cellPhonesMatching(lines, NumberReg::getCellPhoneReg(), progress);
}

bool scansCellPhones()
{
    return isScannedCellPhoneMatcher(NumberReg::getCellPhoneReg());
}

std::optional<QStringList> cellPhonesMatching(const QStringList &lines, const QRegExp &matcher,
                                              LineProgress &progress)
{
    if (isScannedCellPhoneMatcher(matcher))
        return extract(lines, progress, &scanCellPhones);
    // The matcher decides what a mobile number is, written numbers included; every line is
    // scanned for them.
    QRegExp regExp = matcher;
    return extract(lines, progress, [&regExp](const QString &line, QStringList &result) {
        const auto findPlain = [&regExp, &line](qsizetype from) -> TextScanner::Match {
            if (from > line.size())
                return {};
            const int position = regExp.indexIn(line, int(from), QRegExp::CaretAtZero);
            if (position < 0)
                return {};
            return { position, regExp.matchedLength() };
        };
        appendCellPhones(line, result, findPlain, [&regExp](QStringView digits) {
            return regExp.exactMatch(digits.toString());
        });
    });
}

std::optional<QStringList> emails(const QStringList &lines, LineProgress &progress)
{
    return extract(lines, progress, &scanLine<&TextScanner::findEmail>);
}

std::optional<QStringList> urls(const QStringList &lines, LineProgress &progress)
{
    return extract(lines, progress, &scanLine<&TextScanner::findUrl>);
}

std::optional<QStringList> regExpMatches(const QStringList &lines, const QRegExp &matcher,
                                         LineProgress &progress)
{
    return scanRegExp(lines, matcher, progress, keepsEverything);
}

QString normalizedCellPhones(const QString &line)
{
    TextScanner::WrittenNumber number = TextScanner::findWrittenCellPhone(line, 0);
    if (number.position < 0)
        return line;
    QString result;
    qsizetype copied = 0;
    for (; number.position >= 0;
         number = TextScanner::findWrittenCellPhone(line, number.position + number.length)) {
        const QStringView digits(number.digits, 11);
        const QStringView written = QStringView(line).sliced(number.position, number.length);
        if (written == digits)
            continue;
        // Dropping the parenthesis or plus sign it starts with would join its digits to those
        // of the number rewritten right in front into a run that is no number at all.
        if (number.position == copied && !result.isEmpty() && isWrittenDigit(result.back()))
            continue;
        if (result.isNull())
            result.reserve(line.size());
        result.append(QStringView(line).sliced(copied, number.position - copied));
        result.append(digits);
        copied = number.position + number.length;
    }
    if (result.isNull())
        return line;
    result.append(QStringView(line).sliced(copied));
    return result;
}

std::optional<QStringList> normalizeCellPhones(const QStringList &lines, LineProgress &progress)
{
    return extract(lines, progress, [](const QString &line, QStringList &result) {
        result.append(normalizedCellPhones(line));
    });
}

} // namespace Extraction
