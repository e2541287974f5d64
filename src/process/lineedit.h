#pragma once

#include <QStringList>

#include <optional>

class LineProgress;

// Each function returns the edited lines, or nothing when the pass was asked to stop.
// Counts arrive as the decimal text the user entered; one that does not convert changes nothing.
namespace LineEdit {
std::optional<QStringList> addPrefix(const QStringList &lines, const QString &prefix,
                                     LineProgress &progress);
std::optional<QStringList> addSuffix(const QStringList &lines, const QString &suffix,
                                     LineProgress &progress);
std::optional<QStringList> removePrefix(const QStringList &lines, const QString &len,
                                        LineProgress &progress);
std::optional<QStringList> removeSuffix(const QStringList &lines, const QString &len,
                                        LineProgress &progress);
std::optional<QStringList> removeBlankRows(const QStringList &lines, LineProgress &progress);
std::optional<QStringList> findReplace(const QStringList &lines, const QString &before,
                                       const QString &after, LineProgress &progress);
} // namespace LineEdit
