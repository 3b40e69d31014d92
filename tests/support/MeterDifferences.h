#pragma once

#include "dsp/MeterSnapshot.h"

#include <sstream>
#include <string>

namespace keldra::test
{

// The names of the meter values in which two snapshots differ, each after a
// space; empty when they agree in every value, the control work's memory included.
inline std::string meterDifferences(const vmkd::MeterSnapshot& a, const vmkd::MeterSnapshot& b)
{
    std::ostringstream names;
#define KELDRA_COMPARE_METER(type, name, ...)                                                                      \
    if (a.name != b.name)                                                                                          \
        names << " " #name;
    VMKD_METER_FIELDS(KELDRA_COMPARE_METER, KELDRA_COMPARE_METER, KELDRA_COMPARE_METER)
#undef KELDRA_COMPARE_METER
    if (a.smoothedCrest != b.smoothedCrest)
        names << " smoothedCrest";
    if (a.levelMatchOffset != b.levelMatchOffset)
        names << " levelMatchOffset";
    return names.str();
}

} // namespace keldra::test
