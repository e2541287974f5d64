#pragma once

#include <QStringList>

#include <optional>

class LineProgress;

// Each function returns the edited lines, or nothing when the pass was asked to stop.
// A count of 0 or less, or one beyond the length of a line, leaves that line as it is.
namespace LineEdit {
std::optional<QStringList> addPrefix(const QStringList &lines, const QString &prefix,
                                     LineProgress &progress);
std::optional<QStringList> addSuffix(const QStringList &lines, const QString &suffix,
                                     LineProgress &progress);
std::optional<QStringList> removePrefix(const QStringList &lines, qint64 count,
                                        LineProgress &progress);
std::optional<QStringList> removeSuffix(const QStringList &lines, qint64 count,
                                        LineProgress &progress);
std::optional<QStringList> removeBlankRows(const QStringList &lines, LineProgress &progress);
std::optional<QStringList> findReplace(const QStringList &lines, const QString &before,
                                       const QString &after, LineProgress &progress);
} // namespace LineEdit
