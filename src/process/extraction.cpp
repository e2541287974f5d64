#include "extraction.h"
#include "lineprogress.h"
// PLACEHOLDER
namespace Extraction {
std::optional<QStringList> cellPhones(const QStringList &, LineProgress &) { return QStringList(); }
std::optional<QStringList> emails(const QStringList &, LineProgress &) { return QStringList(); }
std::optional<QStringList> urls(const QStringList &, LineProgress &) { return QStringList(); }
}
