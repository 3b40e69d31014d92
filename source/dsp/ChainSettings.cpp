/*
 * Walks the parameter table once, storing each default; fields without an entry keep their
 * initialisers.
 */
#include "dsp/ChainSettings.h"

#include "dsp/ParameterTable.h"

namespace vmkd
{

ChainSettings::ChainSettings() noexcept
{
    for (const auto& parameter : parameterTable())
        storeParameterValue(*this, parameter, parameter.defaultValue);
}

} // namespace vmkd
