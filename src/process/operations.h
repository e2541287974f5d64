#pragma once

#include "numberprocess.h"

#include <QString>
#include <QStringList>

#include <optional>

class LineProgress;

// The operations that turn a list into a new one (codes 0 to 8), with the parameter keys of
// each: "prefix", "suffix", "len", "before" and "after"; a missing key reads as an empty text.
namespace Operations {

// The new list, or nothing when the pass was asked to stop or the code is not one of them.
std::optional<QStringList> run(int processType, const ParamMap &params, const QStringList &lines,
                               LineProgress &progress);

} // namespace Operations
