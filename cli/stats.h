#pragma once

#include "process/numberingplan.h"

#include <QStringList>

namespace Stats {

// The lines of --stats: a table of the numbers by carrier and one by province, each sorted by
// count, with a column of what --valid-num dropped where such a step ran.
QStringList table(const NumberingPlan::Tally &tally, bool withDropped, NumberingPlan::Names names);

} // namespace Stats
