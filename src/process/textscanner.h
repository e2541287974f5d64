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
// The same search, which also sets *written where the part of the text it read may hold a
// number written otherwise (see mayHoldWrittenCellPhone()); it never clears it.
Match findCellPhone(QStringView text, qsizetype from, bool *written);
// \w+([-+.]\w+)*@\w+([-.]\w+)*\.\w+([-.]\w+)*
Match findEmail(QStringView text, qsizetype from);
// [a-zA-z]+://[^\s]*
Match findUrl(QStringView text, qsizetype from);

// A mobile number as people write it, found at or after 'from'. A run of ASCII or full-width
// digits in groups joined by single separators (space, ideographic space, '-', full-width '-',
// '.') is judged whole: its first group may stand in parentheses, and a country code may stand
// at its start (+86, 0086, 86, (+86) or its full-width parentheses, each maybe followed by a
// separator). It is a number only where its digits after the code are the 11 of one,
// 1[3-9]xxxxxxxxx, in groups of 3-4-4, 3-8, 4-4-3 or 11 joined by one kind of separator, and
// where nothing joins it to more: no digit or plus sign touches it, no Latin letter touches its
// digits, and no further group of digits, or of letters and digits, stands one separator away.
// A plus sign starts a number of its own, even one separator after another.
struct WrittenNumber
{
    qsizetype position = -1; // -1: none
    qsizetype length = 0;
    char16_t digits[11] = {}; // ASCII
};

WrittenNumber findWrittenCellPhone(QStringView text, qsizetype from);
// False only where findWrittenCellPhone() finds nothing in the text, or only numbers that
// findCellPhone() finds there as one run of ASCII digits.
bool mayHoldWrittenCellPhone(QStringView text);

// Whether a line cut right after this unit has, piece by piece, the matches of the whole line:
// no match can hold the unit, and nothing in front of it decides a match behind it or back.
bool separatesCellPhones(char16_t unit);
bool separatesEmails(char16_t unit);
bool separatesUrls(char16_t unit);

} // namespace TextScanner
