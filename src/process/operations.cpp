#include "operations.h"

#include "extraction.h"
#include "lineedit.h"

namespace Operations {

std::optional<QStringList> run(int processType, const ParamMap &params, const QStringList &lines,
                               LineProgress &progress)
{
    const auto param = [&params](const char *key) { return params.value(QLatin1String(key)); };
    switch (processType) {
    case ExtractNum:
        return Extraction::cellPhones(lines, progress);
    case ExtractEmail:
        return Extraction::emails(lines, progress);
    case ExtractUrl:
        return Extraction::urls(lines, progress);
    case AddPrefix:
        return LineEdit::addPrefix(lines, param("prefix"), progress);
    case RemovePrefix:
        return LineEdit::removePrefix(lines, param("len"), progress);
    case AddSuffix:
        return LineEdit::addSuffix(lines, param("suffix"), progress);
    case RemoveSuffix:
        return LineEdit::removeSuffix(lines, param("len"), progress);
    case RemoveBlankRow:
        return LineEdit::removeBlankRows(lines, progress);
    case FindReplace:
        return LineEdit::findReplace(lines, param("before"), param("after"), progress);
    default:
        return std::nullopt;
    }
}

} // namespace Operations
