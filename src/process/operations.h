#pragma once

#include "operation.h"

#include <QStringList>

#include <optional>

class LineProgress;

// What each kind of operation does to a list.
namespace Operations {

// The new list, or nothing when the pass was asked to stop.
std::optional<QStringList> run(const Operation &operation, const QStringList &lines,
                               LineProgress &progress);

} // namespace Operations
