#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

class VelmoraKeldraProcessor;

namespace keldra::render
{

// One --set, resolved against the parameter table: the ID as the table spells
// it and the value in the parameter's own units, already inside its range.
struct ParameterSetting
{
    std::string id;
    float value = 0.0f;
};

// Parses "ID=VALUE". Throws RenderError (usage) for an unknown ID or a value the
// parameter cannot take, naming the valid choices; a value outside the range is
// clamped and a warning appended to `warnings`.
ParameterSetting parseParameterSetting(const std::string& assignment, std::vector<std::string>& warnings);

// Index of the factory preset named `name` (case-insensitive) or given by its
// index; throws RenderError (usage) listing the presets otherwise.
int findFactoryPreset(const std::string& name);
std::string factoryPresetName(int index);

// Reads a saved state document: the binary form a host stores, or its XML text
// (converted to the binary form). Throws RenderError (runtime) if it is neither.
juce::MemoryBlock loadStateDocument(const std::string& path);

// The settings in their documented order: state, then preset, then the sets.
// Each change is followed by the message-thread work a host's message loop
// would run for it, so a preset chosen through the "preset" parameter loads
// before the next setting.
void applySettings(VelmoraKeldraProcessor& processor, const juce::MemoryBlock* state, std::optional<int> preset,
                   const std::vector<ParameterSetting>& settings);

// The value a parameter holds now, in its own units, and as the host shows it.
float currentPlainValue(VelmoraKeldraProcessor& processor, const std::string& id);
std::string currentValueText(VelmoraKeldraProcessor& processor, const std::string& id);

std::string parameterListing();
std::string presetListing();

} // namespace keldra::render
