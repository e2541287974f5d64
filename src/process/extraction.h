#pragma once

#include <QStringList>

#include <optional>

class LineProgress;
class QRegExp;

// Each function returns every match found in the lines, in order, or nothing when the pass was
// asked to stop.
namespace Extraction {
std::optional<QStringList> cellPhones(const QStringList &lines, LineProgress &progress);
std::optional<QStringList> emails(const QStringList &lines, LineProgress &progress);
std::optional<QStringList> urls(const QStringList &lines, LineProgress &progress);
// The same scan with any matcher; one that matches an empty text moves on one character past it.
std::optional<QStringList> regExpMatches(const QStringList &lines, const QRegExp &matcher,
                                         LineProgress &progress);
} // namespace Extraction
