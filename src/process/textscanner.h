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

} // namespace TextScanner
