#pragma once

#include "dsp/AutoLevel.h"
#include "dsp/ChainSettings.h"
#include "dsp/Compressor.h"
#include "dsp/DeClipper.h"
#include "dsp/DynamicEq.h"
#include "dsp/Limiter.h"

namespace vmkd
{

// Each stage's own settings record, filled field by field by name from the
// chain's: two fields of the same type in the wrong order cannot slip in as
// they could in a positional initialiser. The thresholds are passed in,
// since the auto-handoff may have moved them.
DeClipper::Settings deClipperSettings(const ChainSettings& s) noexcept;
DynamicEq::Settings dynamicEqSettings(const ChainSettings& s, float thresholdDb) noexcept;
AutoLevel::Settings autoLevelSettings(const ChainSettings& s) noexcept;
Compressor::Settings compressorSettings(const ChainSettings& s, float thresholdDb) noexcept;
Limiter::Settings limiterSettings(const ChainSettings& s, float thresholdDb) noexcept;

} // namespace vmkd
