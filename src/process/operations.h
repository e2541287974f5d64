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

// About how many bytes run() takes beyond the lines it is given, at its peak, as the system
// counts them: the entries its parallel parts and the whole result fill, and the strings it
// makes rather than shares, worked out by running it on a sample of the lines. For Exclude and
// KeepOnly, not their set.
qint64 estimatedBytes(const Operation &operation, const QStringList &lines);

// For a step that takes lines apart into their matches: whether a line cut right after the
// unit gives, piece by piece and each piece taken as a line of its own, the matches of the
// whole line. False for every unit where the step is of another kind.
bool cutsAfter(const Operation &step, char16_t unit);

} // namespace Operations
