#include "exportwriter.h"
#include "lineprogress.h"
// PLACEHOLDER
ExportResult exportLines(const QStringList &, const QString &, LineProgress &, QStringConverter::Encoding) { return {}; }
