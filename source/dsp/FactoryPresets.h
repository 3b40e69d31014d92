#pragma once

#include "dsp/ChainSettings.h"

namespace vmkd
{

inline constexpr int factoryPresetCount = 12;
inline constexpr int customPresetIndex = factoryPresetCount;

// Display names of the factory presets in index order.
extern const char* const factoryPresetNames[factoryPresetCount];

// One factory preset. The stage settings are held in the snapshot's working
// units (crests 1..6, percentages as fractions, side-chain high-pass in Hz),
// so the preset watch compares a snapshot with the record field by field.
// The de-clipper's constants and the frame flags are not part of a preset.
struct FactoryPreset
{
    const char* name = "";
    ChainSettings settings;
};

// Record 0: equal to the parameter defaults.
FactoryPreset makeDefaultPreset();

// The record for index 0..11; any other index gives record 0.
const FactoryPreset& factoryPreset(int index);

// The "compScHpf" index whose frequency (0, 60, 90, 120 Hz) is nearest to
// frequencyHz; at equal distance the lower index wins.
int scHpfIndexForFrequency(float frequencyHz) noexcept;

} // namespace vmkd
