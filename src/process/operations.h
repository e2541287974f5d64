#pragma once

#include "vrxnum_global.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class LineProgress;

using ParamMap = QMap<QString, QString>;

enum ProcessType {
    ExtractNum = 0,
    ExtractEmail = 1,
    ExtractUrl = 2,
    AddPrefix = 3,
    RemovePrefix = 4,
    AddSuffix = 5,
    RemoveSuffix = 6,
    RemoveBlankRow = 7,
    FindReplace = 8,
    ExportFile = 9
};

// The operations that turn a list into a new one (codes 0 to 8), with the parameter keys of
// each: "prefix", "suffix", "len", "before" and "after"; a missing key reads as an empty text.
namespace Operations {

VRXNUM_EXPORT bool transformsLines(int processType);

// The new list, or nothing when the pass was asked to stop or the code is not one of them.
VRXNUM_EXPORT std::optional<QStringList> run(int processType, const ParamMap &params,
                                             const QStringList &lines, LineProgress &progress);

} // namespace Operations
