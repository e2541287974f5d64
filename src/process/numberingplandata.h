#pragma once

#include <cstdint>
#include <iterator>

// The numbering plan as scripts/numbering-plan.py writes it into numberingplandata.cpp. Index 0
// of each list of names is the empty name.
namespace NumberingPlanData {

struct Name
{
    const char *zh; // UTF-8
    const char *en;
};

struct Region
{
    int province; // into Provinces
    Name city;
};

// `count` prefixes in a row that share `value`.
struct Run
{
    std::uint32_t count;
    std::uint16_t value;
};

extern const char Version[];
extern const char Date[];
extern const Name Carriers[];
extern const int CarrierCount;
extern const Name Provinces[];
extern const int ProvinceCount;
extern const Region Regions[];
extern const int RegionCount;
// From 13000 on, one 5-digit prefix after the other: the kind (NumberingPlan::Kind) << 4 | the
// carrier.
extern const Run SegmentRuns[];
extern const int SegmentRunsCount;
// From 1300000 on, one 7-digit prefix after the other: the region, as runs of a count and a
// value, each number in digits of 91 printable characters (see NumberingPlan).
extern const char RegionRuns[];

} // namespace NumberingPlanData
