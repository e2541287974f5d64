#pragma once

#include <QLatin1String>
#include <QStringView>

// Hand-written matchers for the extraction patterns. Each find function returns the match that
// QRegExp::indexIn(text, from, QRegExp::CaretAtZero) finds with the pattern named next to it:
// the leftmost one starting at or after 'from', as long as the pattern allows there. QRegExp
// works on UTF-16 code units and so do these: a surrogate half is never a letter.
namespace TextScanner {

struct Match
{
    qsizetype position = -1; // -1: no match
    qsizetype length = 0;
};

inline constexpr QLatin1String CellPhonePattern("1[3-9][0-9]{9}(?![0-9])");

// CellPhonePattern
Match findCellPhone(QStringView text, qsizetype from);
// \w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*
Match findEmail(QStringView text, qsizetype from);
// [a-zA-z]+://[^\s]*
Match findUrl(QStringView text, qsizetype from);

// A mobile number as people write it, found at or after 'from': ASCII or full-width digits in
// groups joined by single separators (space, ideographic space, '-', full-width '-', '.'), the
// first group maybe in parentheses, maybe after a country code (+86, 0086, 86, (+86) or its
// full-width parentheses, each maybe followed by a separator). Groups are read from the left,
// and a number is taken only where whole groups add up to exactly 11 digits of the form
// 1[3-9]xxxxxxxxx; no digit may touch it from outside.
struct WrittenNumber
{
    qsizetype position = -1; // -1: none
    qsizetype length = 0;
    char16_t digits[11] = {}; // ASCII
};

WrittenNumber findWrittenCellPhone(QStringView text, qsizetype from);

// Whether a line cut right after this unit has, piece by piece, the matches of the whole line:
// no match can hold the unit, and nothing in front of it decides a match behind it or back.
bool separatesCellPhones(char16_t unit);
bool separatesEmails(char16_t unit);
bool separatesUrls(char16_t unit);

} // namespace TextScanner
