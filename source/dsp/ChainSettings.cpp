/*
 * Fills a settings record with defaults and compares two records, walking the same parameter table
 * for both, so only the fields outside that table are named here.
 */
#include "dsp/ChainSettings.h"

#include "dsp/ParameterTable.h"

#include <cstring>

namespace vmkd
{

ChainSettings::ChainSettings() noexcept
{
    for (const auto& parameter : parameterTable())
        storeParameterValue(*this, parameter, parameter.defaultValue);
}

namespace
{
template <typename Field>
bool sameBits(const Field& a, const Field& b) noexcept
{
    // Unlike ==, this lets a NaN match another with the same bits.
    return std::memcmp(&a, &b, sizeof(Field)) == 0;
}
} // namespace

bool sameFieldBits(const ChainSettings& a, const ChainSettings& b) noexcept
{
    // The fields no parameter sets, then every parameter's.
    if (! (sameBits(a.clipThreshold, b.clipThreshold) && sameBits(a.flatTolerance, b.flatTolerance)
           && sameBits(a.maxRepairRun, b.maxRepairRun) && sameBits(a.alGate, b.alGate)
           && sameBits(a.alWindow, b.alWindow)))
        return false;
    for (const auto& parameter : parameterTable())
    {
        // These are member pointers, and null ones are skipped: a parameter contributes only the
        // fields it points to.
        const auto& f = parameter.field;
        if ((f.real != nullptr && ! sameBits(a.*f.real, b.*f.real))
            || (f.whole != nullptr && ! sameBits(a.*f.whole, b.*f.whole))
            || (f.flag != nullptr && a.*f.flag != b.*f.flag))
            return false;
    }
    return true;
}

} // namespace vmkd
