#pragma once

#include <QStringList>

#include <optional>

class LineProgress;
class QRegExp;

// Each function returns every match found in the lines, in order, or nothing when the pass was
// asked to stop.
//
// A cell-phone number in one run of ASCII digits counts only where it is not the tail of a
// longer run of digits: no ASCII digit stands right in front of it, or the digits right in front
// are exactly a country code written without a separator, 86 or 0086. An order or card number
// yields none. A number written otherwise, with separators, full-width digits, parentheses or a
// country code, counts as TextScanner::findWrittenCellPhone() judges it, and yields its 11 ASCII
// digits.
namespace Extraction {
std::optional<QStringList> cellPhones(const QStringList &lines, LineProgress &progress);
// Whether cellPhones() uses the scanner, whose rules TextScanner::separatesCellPhones() knows.
bool scansCellPhones();
// The same as cellPhones() with another matcher than the platform's, which the 11 digits of a
// written number must match as well.
std::optional<QStringList> cellPhonesMatching(const QStringList &lines, const QRegExp &matcher,
                                              LineProgress &progress);
std::optional<QStringList> emails(const QStringList &lines, LineProgress &progress);
std::optional<QStringList> urls(const QStringList &lines, LineProgress &progress);
// The same scan with any matcher; one that matches an empty text moves on one character past it.
std::optional<QStringList> regExpMatches(const QStringList &lines, const QRegExp &matcher,
                                         LineProgress &progress);

// Every mobile number written with separators, full-width digits or a country code (see
// TextScanner::findWrittenCellPhone) replaced in place by its 11 ASCII digits; the rest of each
// line stays as it is.
QString normalizedCellPhones(const QString &line);
std::optional<QStringList> normalizeCellPhones(const QStringList &lines, LineProgress &progress);
} // namespace Extraction
