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

// The record for each index below factoryPresetCount; any other index gives
// record 0, which equals the parameter defaults.
const FactoryPreset& factoryPreset(int index);

// The auto level target that suits a layout of this many input channels:
// beds of 3 or more channels play quieter per channel.
float autoLevelTargetForChannels(int inputChannels) noexcept;

// The difference within which an auto level target counts as a given one.
inline constexpr float autoLevelTargetTolerance = 0.05f;

struct ParameterInfo;

// The value a factory preset writes into a parameter on a layout of this
// many input channels: its own, except that the standard auto level target
// follows the layout, as a fresh instance's does.
float presetParameterValue(const FactoryPreset& preset, const ParameterInfo& parameter, int inputChannels) noexcept;

// The "compScHpf" index whose frequency (0, 60, 90, 120 Hz) is nearest to
// frequencyHz; at equal distance the lower index wins.
int scHpfIndexForFrequency(float frequencyHz) noexcept;

} // namespace vmkd
