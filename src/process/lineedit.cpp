#include "lineedit.h"
#include "lineprogress.h"
// PLACEHOLDER
namespace LineEdit {
std::optional<QStringList> addPrefix(const QStringList &l, const QString &, LineProgress &) { return l; }
std::optional<QStringList> addSuffix(const QStringList &l, const QString &, LineProgress &) { return l; }
std::optional<QStringList> removePrefix(const QStringList &l, const QString &, LineProgress &) { return l; }
std::optional<QStringList> removeSuffix(const QStringList &l, const QString &, LineProgress &) { return l; }
std::optional<QStringList> removeBlankRows(const QStringList &l, LineProgress &) { return l; }
std::optional<QStringList> findReplace(const QStringList &l, const QString &, const QString &, LineProgress &) { return l; }
}
