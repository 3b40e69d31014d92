/*
 * Holds the one constant table that describes the plug-in's parameters (range, step, default,
 * text, preset behaviour) and ties a row to a member of ChainSettings. Small constexpr builders
 * make the rows, and a compile-time check ties each row's position to its index. Values travel
 * through a row in both directions: storeParameterValue turns a parameter value into the settings'
 * own unit, and parameterValueOf turns it back. onParameterGrid snaps a raw value to the steps a
 * row allows, and presetWriteOrder lists the preset-covered rows in the order of the settings
 * record.
 */
#include "dsp/ParameterTable.h"

#include "dsp/FactoryPresets.h"

#include <algorithm>
#include <cmath>

namespace vmkd
{
namespace
{
// An item's position in its list is the parameter's value, so inserting or reordering items
// changes what an existing value means. The row's default is such a position too: 2 here selects
// x10.
constexpr const char* deqRangeItems[] = { "x0.1", "x1", "x10" };
constexpr const char* deqModeItems[] = { "ABOVE", "BELOW", "THRU", "MAN" };
// Stored through Conversion::crest, which adds 1, so the settings hold 1 for the first item, 5 for
// "5 RMS" and 6 for "AUTO".
constexpr const char* deqCrestItems[] = { "1 PK", "2", "3", "4", "5 RMS", "AUTO" };
constexpr const char* compCrestItems[] = { "1 PK", "2", "3", "4", "5", "6 RMS" };
// The settings hold a frequency rather than this position, so the list has to keep the same order
// as scHpfFrequencyForIndex and scHpfIndexForFrequency.
constexpr const char* compScHpfItems[] = { "OFF", "60 Hz", "90 Hz", "120 Hz" };
constexpr const char* limTruePeakItems[] = { "OFF", "2x", "4x" };

// Fills the centre column of a row that names no midpoint. Rows that do name one have a minimum
// above 0, so 0 cannot be mistaken for a real centre.
constexpr float linear = 0.0f;

// What the presets do with a parameter.
constexpr PresetCoverage notInPresets {};
// Written by the presets like the two below, but with a tolerance no distance between two values
// can meet, since a distance is never negative.
constexpr PresetCoverage unwatched { true, -1.0f };
constexpr PresetCoverage exactly { true, 0.0f };
// The tolerance is in the settings' unit, not the parameter's, and the table keeps it slightly
// above one step. A percent row with a step of 0.5 moves its field by 0.005 and so uses 0.0051.
constexpr PresetCoverage within(float tolerance) { return { true, tolerance }; }

// The member's type picks the overload, so exactly one of the three pointers is set. Readers find
// the field's type by testing which one is not null.
constexpr SettingsField fieldOf(float ChainSettings::*member) { return { member, nullptr, nullptr }; }
constexpr SettingsField fieldOf(int ChainSettings::*member) { return { nullptr, member, nullptr }; }
constexpr SettingsField fieldOf(bool ChainSettings::*member) { return { nullptr, nullptr, member }; }

// A switch is a number from 0 to 1 in steps of 1, so code that handles ranges and grids needs no
// special case for it.
constexpr ParameterInfo onOff(ParameterIndex index, const char* id, const char* name, bool on,
                              bool ChainSettings::*field, PresetCoverage preset)
{
    return { index, id, name, ParameterKind::boolean, 0.0f, 1.0f, 1.0f, linear, on ? 1.0f : 0.0f, "", 0,
             ValueText::number, nullptr, 0, fieldOf(field), Conversion::onOff, preset };
}

// N comes from the item list itself, so the maximum and the item count follow the list when it
// changes: the four DEQ modes give a range of 0 to 3 and a count of 4.
template <size_t N>
constexpr ParameterInfo choice(ParameterIndex index, const char* id, const char* name, int defaultIndex,
                               const char* const (&items)[N], int ChainSettings::*field, Conversion conversion,
                               PresetCoverage preset)
{
    return { index, id, name, ParameterKind::choice, 0.0f, static_cast<float>(N - 1), 1.0f, linear,
             static_cast<float>(defaultIndex), "", 0, ValueText::number, items, static_cast<int>(N),
             fieldOf(field), conversion, preset };
}

// The range, step, centre and default are in the unit shown to the user; the conversion alone
// decides what reaches the settings. A default of 20 in a percent row is stored as 0.2.
constexpr ParameterInfo number(ParameterIndex index, const char* id, const char* name, float lo, float hi,
                               float step, float centre, float def, const char* label, int decimals,
                               float ChainSettings::*field, Conversion conversion, PresetCoverage preset,
                               ValueText text = ValueText::number)
{
    return { index, id, name, ParameterKind::floating, lo, hi, step, centre, def, label, decimals, text,
             nullptr, 0, fieldOf(field), conversion, preset };
}

using S = ChainSettings;
using C = Conversion;

// Rows must stand in the order of ParameterIndex. The preset row is written out by hand because it
// names no settings field and takes its item count from customPresetIndex instead of a list.
constexpr std::array<ParameterInfo, parameterCount> table { {
    { pPreset, "preset", "Preset", ParameterKind::choice, 0.0f, static_cast<float>(customPresetIndex), 1.0f,
      linear, 0.0f, "", 0, ValueText::number, nullptr, customPresetIndex + 1 },
    onOff(pDeqOn, "deqOn", "Dynamic EQ On", true, &S::deqOn, exactly),
    number(pDeqFreq, "deqFreq", "DEQ Frequency", 200.0f, 2000.0f, 1.0f, 632.0f, 250.0f, "Hz", 0, &S::deqFreq, C::asIs, within(1.5f)),
    choice(pDeqRange, "deqRange", "DEQ Range", 2, deqRangeItems, &S::deqRange, C::index, exactly),
    number(pDeqQ, "deqQ", "DEQ Q", 0.4f, 8.0f, 0.01f, 1.6f, 1.2f, "", 2, &S::deqQ, C::asIs, within(0.02f)),
    number(pDeqGain, "deqGain", "DEQ Gain Change", -12.0f, 12.0f, 0.1f, linear, -1.5f, "dB", 1, &S::deqGain, C::asIs, within(0.11f)),
    choice(pDeqMode, "deqMode", "DEQ Mode", 0, deqModeItems, &S::deqMode, C::index, exactly),
    onOff(pDeqTune, "deqTune", "DEQ Tune", false, &S::deqTune, unwatched),
    onOff(pDeqPost, "deqPost", "DEQ Post Filter", false, &S::deqPost, unwatched),
    choice(pDeqCrest, "deqCrest", "DEQ Crest", 3, deqCrestItems, &S::deqCrest, C::crest, exactly),
    number(pDeqThreshold, "deqThreshold", "DEQ Threshold", -30.0f, 20.0f, 0.1f, linear, -18.0f, "dB", 1, &S::deqThreshold, C::asIs, within(0.11f)),
    number(pDeqKnee, "deqKnee", "DEQ Knee", 0.0f, 12.0f, 0.1f, linear, 0.0f, "dB", 1, &S::deqKnee, C::asIs, within(0.11f)),
    number(pDeqAttack, "deqAttack", "DEQ Attack", 0.2f, 20.0f, 0.01f, 3.0f, 5.0f, "ms", 2, &S::deqAttack, C::asIs, within(0.05f)),
    number(pDeqRelease, "deqRelease", "DEQ Static Release", 50.0f, 3000.0f, 1.0f, 400.0f, 400.0f, "ms", 0, &S::deqRelease, C::asIs, within(1.5f)),
    number(pDeqAutoRelease, "deqAutoRelease", "DEQ Auto Release", 0.0f, 15.0f, 0.1f, linear, 0.0f, "", 1, &S::deqAutoRelease, C::asIs, within(0.11f), ValueText::autoRelease),
    number(pDeqDbMax, "deqDbMax", "DEQ dB-Max", 2.0f, 15.0f, 0.1f, linear, 8.0f, "dB", 1, &S::deqDbMax, C::asIs, within(0.11f)),
    onOff(pCompOn, "compOn", "Compressor On", true, &S::compOn, exactly),
    number(pCompThreshold, "compThreshold", "Comp Threshold", -24.0f, 18.0f, 0.1f, linear, -18.0f, "dB", 1, &S::compThreshold, C::asIs, within(0.11f)),
    number(pCompRatio, "compRatio", "Comp Ratio", 1.0f, 20.0f, 0.01f, 2.5f, 1.5f, ":1", 2, &S::compRatio, C::asIs, within(0.02f)),
    number(pCompKnee, "compKnee", "Comp Knee", 0.0f, 12.0f, 0.1f, linear, 6.0f, "dB", 1, &S::compKnee, C::asIs, within(0.11f)),
    choice(pCompCrest, "compCrest", "Comp Crest", 2, compCrestItems, &S::compCrest, C::crest, exactly),
    number(pCompAttack, "compAttack", "Comp Attack", 0.05f, 30.0f, 0.01f, 3.0f, 12.0f, "ms", 2, &S::compAttack, C::asIs, within(0.05f)),
    number(pCompRelease, "compRelease", "Comp Release", 50.0f, 2000.0f, 1.0f, 350.0f, 400.0f, "ms", 0, &S::compRelease, C::asIs, within(1.5f)),
    number(pCompLtInt, "compLtInt", "Comp LT-INT", 0.0f, 100.0f, 0.5f, linear, 20.0f, "%", 0, &S::compLtInt, C::percent, within(0.0051f)),
    number(pCompEnv, "compEnv", "Comp ENV", 0.0f, 100.0f, 0.5f, linear, 30.0f, "%", 0, &S::compEnv, C::percent, within(0.0051f)),
    choice(pCompScHpf, "compScHpf", "Comp Sidechain HPF", 2, compScHpfItems, &S::compScHpfHz, C::scHpf, exactly),
    number(pCompFill, "compFill", "Comp FILL", -31.0f, -4.0f, 0.5f, linear, -18.0f, "", 1, &S::compFill, C::asIs, within(0.51f), ValueText::fill),
    onOff(pCompAutogain, "compAutogain", "Comp Autogain", true, &S::compAutogain, exactly),
    number(pCompGain, "compGain", "Comp Gain", -20.0f, 20.0f, 0.1f, linear, 0.0f, "dB", 1, &S::compGain, C::asIs, within(0.11f)),
    number(pCompStereoLink, "compStereoLink", "Comp Stereo Link", 0.0f, 100.0f, 1.0f, linear, 100.0f, "%", 0, &S::compStereoLink, C::percent, within(0.011f)),
    onOff(pLimOn, "limOn", "Limiter On", true, &S::limOn, exactly),
    number(pLimThreshold, "limThreshold", "Lim Threshold", -12.0f, 6.0f, 0.1f, linear, 0.0f, "dB", 1, &S::limThreshold, C::asIs, within(0.11f)),
    number(pLimVernier, "limVernier", "Lim Vernier", -2.0f, 2.0f, 0.05f, linear, 0.0f, "dB", 2, &S::limVernier, C::asIs, within(0.06f)),
    number(pLimCeiling, "limCeiling", "Lim Ceiling", -3.0f, -0.1f, 0.01f, linear, -1.0f, "dBFS", 2, &S::limCeiling, C::asIs, within(0.02f)),
    number(pLimAttack, "limAttack", "Lim Static Attack", 0.02f, 7.0f, 0.01f, 0.7f, 0.3f, "ms", 2, &S::limAttack, C::asIs, within(0.05f)),
    number(pLimLfAttack, "limLfAttack", "Lim LF-Attack", 0.0f, 100.0f, 0.5f, linear, 20.0f, "%", 0, &S::limLfAttack, C::percent, within(0.0051f)),
    number(pLimRelease, "limRelease", "Lim Static Release", 50.0f, 3000.0f, 1.0f, 400.0f, 150.0f, "ms", 0, &S::limRelease, C::asIs, within(1.5f)),
    number(pLimDynRelease, "limDynRelease", "Lim Dynamic Release", 0.0f, 100.0f, 0.5f, linear, 25.0f, "%", 0, &S::limDynRelease, C::percent, within(0.0051f)),
    number(pLimOutput, "limOutput", "Lim Output", -10.0f, 10.0f, 0.1f, linear, 0.0f, "dB", 1, &S::limOutput, C::asIs, within(0.11f)),
    choice(pLimTruePeak, "limTruePeak", "Lim True Peak", 1, limTruePeakItems, &S::limTruePeak, C::index, exactly),
    onOff(pLimSafeClip, "limSafeClip", "Lim Safety Clip", true, &S::limSafeClip, exactly),
    onOff(pAlOn, "alOn", "Auto Level On", false, &S::alOn, unwatched),
    number(pAlTarget, "alTarget", "Auto Level Target", -20.0f, -8.0f, 0.1f, linear, -14.0f, "LUFS", 1, &S::alTarget, C::asIs, unwatched),
    number(pAlRange, "alRange", "Auto Level Range", 0.0f, 6.0f, 0.1f, linear, 3.0f, "dB", 1, &S::alRange, C::asIs, unwatched),
    onOff(pDeClip, "deClip", "De-Clipper", false, &S::deClip, exactly),
    onOff(pBypass, "bypass", "Internal Bypass", false, &S::bypass, notInPresets),
    onOff(pDeltaListen, "deltaListen", "Delta Listen", false, &S::deltaListen, notInPresets),
    onOff(pAutoHandoff, "autoHandoff", "Auto-Handoff Trio", false, &S::autoHandoff, notInPresets),
    onOff(pLevelMatch, "levelMatch", "Level Match", false, &S::levelMatch, notInPresets),
} };

// Every row sits at the position its index names, so that code reaching a
// parameter by its index reaches the right one.
constexpr bool rowsSitAtTheirIndex()
{
    for (size_t i = 0; i < table.size(); ++i)
        if (static_cast<size_t>(table[i].index) != i)
            return false;
    return true;
}
// A parameter added to or moved in ParameterIndex without the same change in the table stops the
// build here.
static_assert(rowsSitAtTheirIndex(), "a row of the parameter table is out of its index's place");

// Cuts the fraction off instead of rounding, so 2.9 gives 2. A choice should therefore arrive as a
// whole number, which onParameterGrid yields for a step of 1 (2.9 becomes 3).
int truncated(float value) noexcept { return static_cast<int>(value); }

// Where a field lies in the record, to put the fields in declaration order.
std::ptrdiff_t positionInRecord(const SettingsField& field)
{
    // A pointer to member gives no offset by itself, so it is applied to a real object and the
    // distance from that object's start is measured. The record's values are never read.
    static const ChainSettings record;
    const auto* base = reinterpret_cast<const char*>(&record);
    if (field.real != nullptr)
        return reinterpret_cast<const char*>(&(record.*field.real)) - base;
    if (field.whole != nullptr)
        return reinterpret_cast<const char*>(&(record.*field.whole)) - base;
    // Taken without a test, so a field with all three pointers null must not get this far.
    return reinterpret_cast<const char*>(&(record.*field.flag)) - base;
}
} // namespace

const std::array<ParameterInfo, parameterCount>& parameterTable() noexcept { return table; }

// Takes the value in the parameter's unit, not normalised to 0..1, and does not limit it to the
// range. The conversion decides which member pointer is followed, so a row must pair them as this
// switch does: asIs and percent with a float, index, crest and scHpf with an int, onOff with a
// bool.
void storeParameterValue(ChainSettings& s, const ParameterInfo& p, float value) noexcept
{
    const auto& f = p.field;
    switch (p.conversion)
    {
        // Without a field there is no pointer to follow, so the settings stay as they are.
        case Conversion::none: break;
        // Exactly 0.5 counts as off.
        case Conversion::onOff: s.*f.flag = value > 0.5f; break;
        case Conversion::asIs: s.*f.real = value; break;
        case Conversion::index: s.*f.whole = truncated(value); break;
        case Conversion::crest: s.*f.whole = truncated(value) + 1; break;
        case Conversion::percent: s.*f.real = value * 0.01f; break;
        case Conversion::scHpf: s.*f.whole = scHpfFrequencyForIndex(truncated(value)); break;
    }
}

// Gives the field as stored, with no conversion back: a 20 % parameter reads 0.2 here and 20 from
// parameterValueOf. A row without a field reads 0.
float settingsValueOf(const ChainSettings& s, const ParameterInfo& p) noexcept
{
    const auto& f = p.field;
    if (f.real != nullptr)
        return s.*f.real;
    if (f.whole != nullptr)
        return static_cast<float>(s.*f.whole);
    if (f.flag != nullptr)
        return s.*f.flag ? 1.0f : 0.0f;
    return 0.0f;
}

// Undoes storeParameterValue: a crest stored as 4 returns to position 3, and a stored 0.2 to 20 %.
float parameterValueOf(const ChainSettings& s, const ParameterInfo& p) noexcept
{
    const float value = settingsValueOf(s, p);
    switch (p.conversion)
    {
        case Conversion::crest: return value - 1.0f;
        case Conversion::percent: return value * 100.0f;
        case Conversion::scHpf: return static_cast<float>(scHpfIndexForFrequency(value));
        // These kinds are stored in the parameter's own unit. Naming them instead of using a
        // default lets a compiler that checks enum switches report a new Conversion that has no
        // case.
        case Conversion::none:
        case Conversion::onOff:
        case Conversion::asIs:
        case Conversion::index: break;
    }
    return value;
}

float onParameterGrid(const ParameterInfo& p, float value) noexcept
{
    // A step of 0 means a continuous parameter; the test also keeps the division from dividing by
    // zero.
    if (p.interval > 0.0f)
        value = p.minimum + p.interval * std::floor((value - p.minimum) / p.interval + 0.5f);
    // Limiting comes after snapping, so neither an input outside the range nor a rounding error in
    // the last step can leave the limits, and the ends are returned exactly.
    return value <= p.minimum ? p.minimum : (value >= p.maximum ? p.maximum : value);
}

// Built on the first call and kept for the program's life. The pointers stay valid because they
// point into the constant table, which never moves.
const std::vector<const ParameterInfo*>& presetWriteOrder()
{
    static const auto order = [] {
        std::vector<const ParameterInfo*> written;
        for (const auto& p : table)
            if (p.preset.written)
                written.push_back(&p);
        // The table follows ParameterIndex, which need not match the order of the record's
        // members. No two written rows share a field, so the positions differ and the result does
        // not depend on how the sort treats equals.
        std::sort(written.begin(), written.end(), [](const ParameterInfo* a, const ParameterInfo* b) {
            return positionInRecord(a->field) < positionInRecord(b->field);
        });
        return written;
    }();
    return order;
}

} // namespace vmkd
