#pragma once

#include "vrxnum_global.h"

#include <QStringList>

#include <optional>

class LineProgress;

// Each function returns the edited lines, or nothing when the pass was asked to stop.
// Counts arrive as the decimal text the user entered; one that does not convert changes nothing.
namespace LineEdit {
VRXNUM_EXPORT std::optional<QStringList> addPrefix(const QStringList &lines, const QString &prefix,
                                                   LineProgress &progress);
VRXNUM_EXPORT std::optional<QStringList> addSuffix(const QStringList &lines, const QString &suffix,
                                                   LineProgress &progress);
VRXNUM_EXPORT std::optional<QStringList> removePrefix(const QStringList &lines, const QString &len,
                                                      LineProgress &progress);
VRXNUM_EXPORT std::optional<QStringList> removeSuffix(const QStringList &lines, const QString &len,
                                                      LineProgress &progress);
VRXNUM_EXPORT std::optional<QStringList> removeBlankRows(const QStringList &lines,
                                                         LineProgress &progress);
VRXNUM_EXPORT std::optional<QStringList> findReplace(const QStringList &lines,
                                                     const QString &before, const QString &after,
                                                     LineProgress &progress);
} // namespace LineEdit
