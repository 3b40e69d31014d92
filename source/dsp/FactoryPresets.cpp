/*
 * Holds the factory presets as one table of host-facing parameter values and answers lookups on
 * them. The first lookup turns the table into settings records, writing each value through
 * storeParameterValue, and later lookups hand out references to those same records. Reading a
 * parameter back from a record takes the opposite path through parameterValueOf, with the auto
 * level target adjusted to the channel layout on the way out. The side-chain filter helper stands
 * apart and only turns a frequency back into a choice index.
 */
#include "dsp/FactoryPresets.h"

#include "dsp/ParameterTable.h"

#include <array>
#include <cmath>

namespace vmkd
{

// The position ties a name to its settings: name i belongs to column i - 1 of the preset table, so
// reordering or inserting here means doing the same in every row. Too many names fail to compile,
// but too few leave null pointers at the end without an error.
const char* const factoryPresetNames[factoryPresetCount] = {
    "Default", "Mastering Glue", "Transparent Peak", "Loud Master", "Bass Safe", "Dense Bus",
    "Mastering Silk", "Acoustic", "Classical", "Vocal", "Brickwall Clear", "Immersive Bus",
};

namespace
{
// Presets 1 to 11, one column each, as parameter values the way the host
// shows them: switches 1 or 0, choices as item indices, percentages in
// percent. Preset 0, "Default", is the parameters' defaults and has no column.
// Rows in the order a preset is written.
struct PresetRow
{
    // Used directly as the position in parameterTable(), so that table has to stay in
    // ParameterIndex order.
    ParameterIndex parameter;
    // Column c belongs to preset c + 1: "Transparent Peak" is index 2, so its values sit in column
    // 1, where pCompOn is 0. A row with too few values still compiles and is filled up with zeros.
    std::array<float, factoryPresetCount - 1> values;
};

// clang-format off
const PresetRow presetRows[] = {
    { pDeClip,         {     0,     0,     0,     0,     0,     0,     0,     1,     0,     0,     0 } },
    { pDeqOn,          {     1,     0,     1,     1,     1,     1,     1,     1,     1,     0,     1 } },
    { pDeqFreq,        {   250,   250,   320,   600,   250,   250,   220,   200,   300,   250,   200 } },
    { pDeqRange,       {     2,     2,     2,     0,     2,     2,     1,     2,     2,     2,     0 } },
    { pDeqQ,           {  1.2f,  1.2f,  1.6f,  0.8f,     1,     1,     1,  1.2f,  1.4f,  1.2f,     1 } },
    { pDeqGain,        { -1.5f, -1.5f, -2.5f,     3,    -2, -1.5f,    -1, -0.8f,    -2, -1.5f,    -1 } },
    { pDeqMode,        {     0,     0,     0,     1,     2,     0,     0,     0,     0,     0,     0 } },
    { pDeqTune,        {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 } },
    { pDeqPost,        {     0,     0,     0,     0,     0,     1,     0,     0,     1,     0,     0 } },
    { pDeqCrest,       {     3,     3,     4,     4,     3,     3,     4,     4,     1,     3,     4 } },
    { pDeqThreshold,   {   -20,   -18,   -22,   -24,   -18,   -18,   -20,   -16,   -22,   -18,   -20 } },
    { pDeqKnee,        {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 } },
    { pDeqAttack,      {     5,     5,     3,    10,     4,     6,    10,    15,     1,     5,     8 } },
    { pDeqRelease,     {   350,   400,   250,   600,   300,   450,   600,   900,   150,   400,   500 } },
    { pDeqAutoRelease, {     0,     0,     0,     0,     0,     4,     0,     0,     0,     0,     6 } },
    { pDeqDbMax,       {     6,     8,     8,     6,     6,     4,     3,     2,     5,     8,     3 } },
    { pAlOn,           {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 } },
    { pAlTarget,       {   -14,   -14,   -14,   -14,   -14,   -14,   -14,   -14,   -14,   -14,   -14 } },
    { pAlRange,        {     3,     3,     3,     3,     3,     3,     3,     3,     3,     3,     3 } },
    { pCompOn,         {     1,     0,     1,     1,     1,     1,     1,     0,     1,     0,     1 } },
    { pCompThreshold,  {   -18,   -18,   -22,   -16,   -20,   -16,   -14,   -18,   -18,   -18,   -20 } },
    { pCompRatio,      {  1.5f,  1.5f,  2.5f,     2,     4,  1.4f,  1.3f,  1.5f,     2,  1.5f,  1.4f } },
    { pCompKnee,       {     6,     6,     4,     8,     3,     8,    10,     6,     4,     6,     8 } },
    { pCompCrest,      {     2,     2,     4,     3,     3,     2,     5,     2,     1,     2,     3 } },
    { pCompAttack,     {    12,    12,     8,    20,     5,    15,    20,    12,     6,    12,    18 } },
    { pCompRelease,    {   400,   400,   250,   500,   200,   500,   600,   400,   200,   400,   550 } },
    { pCompLtInt,      {    20,    20,    60,    30,    40,    30,    30,    20,    30,    20,    40 } },
    { pCompEnv,        {    30,    30,    50,    80,    20,    40,    60,    30,    30,    30,    50 } },
    { pCompScHpf,      {     2,     2,     3,     3,     1,     2,     3,     2,     3,     2,     2 } },
    { pCompFill,       {   -18,   -18,   -12,   -20,   -15,   -22,   -24,   -18,   -20,   -18,   -22 } },
    { pCompAutogain,   {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 } },
    { pCompGain,       {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 } },
    { pCompStereoLink, {   100,   100,   100,   100,   100,   100,   100,   100,   100,   100,   100 } },
    { pLimOn,          {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 } },
    { pLimThreshold,   {     0,     0,    -1,    -1,    -1, -0.5f, -0.5f, -0.3f, -0.5f,     0, -0.5f } },
    { pLimVernier,     {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 } },
    { pLimCeiling,     {    -1,    -1, -0.3f,    -1, -0.5f,    -1,    -1,    -1,    -1,    -1,    -1 } },
    { pLimAttack,      {  0.3f,  0.2f,  0.2f,     2,  0.2f,  0.5f,  0.5f,  0.5f,  0.3f, 0.15f,  0.4f } },
    { pLimLfAttack,    {    25,    20,    40,    70,    20,    30,    60,    50,    30,    15,    40 } },
    { pLimRelease,     {   200,   300,   180,   600,   150,   250,   400,   500,   180,   120,   300 } },
    { pLimDynRelease,  {    25,    50,    60,    70,    40,    30,    50,    40,    30,    20,    35 } },
    { pLimOutput,      {     0,     0,     0,     0,     0,     0,     0,     0,     0,     0,     0 } },
    { pLimTruePeak,    {     1,     1,     1,     1,     1,     1,     1,     2,     1,     2,     2 } },
    { pLimSafeClip,    {     1,     1,     1,     1,     1,     1,     1,     1,     1,     1,     1 } },
};
// clang-format on

FactoryPreset makePreset(int index)
{
    // Starts from the default settings, so a parameter without a row in the table keeps its
    // default in every preset. The index is not checked here; the caller's loop keeps it within 0
    // to factoryPresetCount - 1.
    FactoryPreset preset;
    preset.name = factoryPresetNames[index];
    // Preset 0 must skip the table, since index - 1 would be -1 and wrap to a huge column number.
    // Preset 3 reads column 2, which gives it a pCompRatio of 2.5.
    if (index > 0)
        for (const auto& row : presetRows)
            storeParameterValue(preset.settings, parameterTable()[static_cast<size_t>(row.parameter)],
                                row.values[static_cast<size_t>(index - 1)]);
    return preset;
}
} // namespace

const FactoryPreset& factoryPreset(int index)
{
    // Built once on the first call, which therefore pays for all the records; the language makes
    // concurrent first calls wait for it. The array is const and lives until the program ends, so
    // returned references stay valid.
    static const auto presets = [] {
        std::array<FactoryPreset, factoryPresetCount> all;
        for (int i = 0; i < factoryPresetCount; ++i)
            all[static_cast<size_t>(i)] = makePreset(i);
        return all;
    }();
    // Both ends are checked before the cast to size_t, where a negative index would become a large
    // one. customPresetIndex equals factoryPresetCount, so it also gets record 0.
    const bool known = index >= 0 && index < factoryPresetCount;
    return presets[static_cast<size_t>(known ? index : 0)];
}

float autoLevelTargetForChannels(int inputChannels) noexcept
{
    constexpr float standardTarget = -14.0f;
    constexpr float bedTarget = -18.0f;
    // Counts below 1 take the standard target too: 0, 1 and 2 give -14, while 3 and up give -18.
    return inputChannels >= 3 ? bedTarget : standardTarget;
}

float presetParameterValue(const FactoryPreset& preset, const ParameterInfo& parameter, int inputChannels) noexcept
{
    const float value = parameterValueOf(preset.settings, parameter);
    // Asked for through the one-channel layout, so the standard figure is defined in one place
    // only.
    const float standardTarget = autoLevelTargetForChannels(1);
    // The match is by value, not by a flag: any record whose target lies within the tolerance of
    // -14 follows the layout, and on six channels reads -18. A record set to -16 would differ by 2
    // and keep its own target on every layout.
    if (parameter.index == pAlTarget && std::abs(value - standardTarget) <= autoLevelTargetTolerance)
        return autoLevelTargetForChannels(inputChannels);
    return value;
}

int scHpfIndexForFrequency(float frequencyHz) noexcept
{
    int nearest = 0;
    float nearestDistance = std::abs(frequencyHz - static_cast<float>(scHpfFrequencyForIndex(0)));
    // The bound has to match the number of choices scHpfFrequencyForIndex offers. For 110 Hz the
    // distances are 110, 50, 20 and 10, giving index 3; for 75 Hz, 60 and 90 are both 15 away and
    // index 1 stays. A NaN never compares as closer, so it ends at index 0.
    for (int index = 1; index < 4; ++index)
    {
        const float distance = std::abs(frequencyHz - static_cast<float>(scHpfFrequencyForIndex(index)));
        if (distance < nearestDistance) // strictly closer: a tie keeps the lower index
        {
            nearest = index;
            nearestDistance = distance;
        }
    }
    return nearest;
}

} // namespace vmkd
