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
    QStringList result;
    for (int i = 0; i < count; ++i) {
        scanLine(lines.at(i), result);
        if (!progress.lineDone(i))
            return std::nullopt;
    }
    return result;
}

template <TextScanner::Match (*find)(QStringView, qsizetype)>
void scanLine(const QString &line, QStringList &result)
{
    for (TextScanner::Match match = find(line, 0); match.position >= 0;
         match = find(line, match.position + match.length)) {
        result.append(matchedText(line, match.position, match.length));
    }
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
    const QRegExp matcher = NumberReg::getCellPhoneReg();
    if (!isScannedCellPhoneMatcher(matcher))
        return regExpMatches(lines, matcher, progress);
    return extract(lines, progress, &scanLine<&TextScanner::findCellPhone>);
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
    QRegExp regExp = matcher;
    return extract(lines, progress, [&regExp](const QString &line, QStringList &result) {
        for (int from = 0; from <= line.size();) {
            const int position = regExp.indexIn(line, from, QRegExp::CaretAtZero);
            if (position < 0)
                break;
            const int length = regExp.matchedLength();
            result.append(matchedText(line, position, length));
            from = position + qMax(length, 1);
        }
    });
}

} // namespace Extraction
