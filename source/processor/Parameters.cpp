#include "processor/Parameters.h"

#include "dsp/FactoryPresets.h"

namespace vmkd
{
namespace
{
constexpr const char* deqRangeItems[] = { "x0.1", "x1", "x10" };
constexpr const char* deqModeItems[] = { "ABOVE", "BELOW", "THRU", "MAN" };
constexpr const char* deqCrestItems[] = { "1 PK", "2", "3", "4", "5 RMS", "AUTO" };
constexpr const char* compCrestItems[] = { "1 PK", "2", "3", "4", "5", "6 RMS" };
constexpr const char* compScHpfItems[] = { "OFF", "60 Hz", "90 Hz", "120 Hz" };
constexpr const char* limTruePeakItems[] = { "OFF", "2x", "4x" };

constexpr ParameterInfo boolean(const char* id, const char* name, bool on)
{
    return { id, name, ParameterKind::boolean, 0.0f, 1.0f, 1.0f, 0.0f, on ? 1.0f : 0.0f };
}

template <size_t N>
constexpr ParameterInfo choice(const char* id, const char* name, int defaultIndex, const char* const (&items)[N])
{
    return { id, name, ParameterKind::choice, 0.0f, static_cast<float>(N - 1), 1.0f, 0.0f,
             static_cast<float>(defaultIndex), "", 0, ValueText::number, items, static_cast<int>(N) };
}

constexpr ParameterInfo number(const char* id, const char* name, float lo, float hi, float step, float centre,
                               float def, const char* label, int decimals, ValueText text = ValueText::number)
{
    return { id, name, ParameterKind::floating, lo, hi, step, centre, def, label, decimals, text };
}

constexpr float linear = 0.0f;

const std::array<ParameterInfo, parameterCount> table { {
    { "preset", "Preset", ParameterKind::choice, 0.0f, 12.0f, 1.0f, 0.0f, 0.0f, "", 0, ValueText::number, nullptr, factoryPresetCount + 1 },
    boolean("deqOn", "Dynamic EQ On", true),
    number("deqFreq", "DEQ Frequency", 200.0f, 2000.0f, 1.0f, 632.0f, 250.0f, "Hz", 0),
    choice("deqRange", "DEQ Range", 2, deqRangeItems),
    number("deqQ", "DEQ Q", 0.4f, 8.0f, 0.01f, 1.6f, 1.2f, "", 2),
    number("deqGain", "DEQ Gain Change", -12.0f, 12.0f, 0.1f, linear, -1.5f, "dB", 1),
    choice("deqMode", "DEQ Mode", 0, deqModeItems),
    boolean("deqTune", "DEQ Tune", false),
    boolean("deqPost", "DEQ Post Filter", false),
    choice("deqCrest", "DEQ Crest", 3, deqCrestItems),
    number("deqThreshold", "DEQ Threshold", -30.0f, 20.0f, 0.1f, linear, -18.0f, "dB", 1),
    number("deqKnee", "DEQ Knee", 0.0f, 12.0f, 0.1f, linear, 0.0f, "dB", 1),
    number("deqAttack", "DEQ Attack", 0.2f, 20.0f, 0.01f, 3.0f, 5.0f, "ms", 2),
    number("deqRelease", "DEQ Static Release", 50.0f, 3000.0f, 1.0f, 400.0f, 400.0f, "ms", 0),
    number("deqAutoRelease", "DEQ Auto Release", 0.0f, 15.0f, 0.1f, linear, 0.0f, "", 1, ValueText::autoRelease),
    number("deqDbMax", "DEQ dB-Max", 2.0f, 15.0f, 0.1f, linear, 8.0f, "dB", 1),
    boolean("compOn", "Compressor On", true),
    number("compThreshold", "Comp Threshold", -24.0f, 18.0f, 0.1f, linear, -18.0f, "dB", 1),
    number("compRatio", "Comp Ratio", 1.0f, 20.0f, 0.01f, 2.5f, 1.5f, ":1", 2),
    number("compKnee", "Comp Knee", 0.0f, 12.0f, 0.1f, linear, 6.0f, "dB", 1),
    choice("compCrest", "Comp Crest", 2, compCrestItems),
    number("compAttack", "Comp Attack", 0.05f, 30.0f, 0.01f, 3.0f, 12.0f, "ms", 2),
    number("compRelease", "Comp Release", 50.0f, 2000.0f, 1.0f, 350.0f, 400.0f, "ms", 0),
    number("compLtInt", "Comp LT-INT", 0.0f, 100.0f, 0.5f, linear, 20.0f, "%", 0),
    number("compEnv", "Comp ENV", 0.0f, 100.0f, 0.5f, linear, 30.0f, "%", 0),
    choice("compScHpf", "Comp Sidechain HPF", 2, compScHpfItems),
    number("compFill", "Comp FILL", -31.0f, -4.0f, 0.5f, linear, -18.0f, "", 1, ValueText::fill),
    boolean("compAutogain", "Comp Autogain", true),
    number("compGain", "Comp Gain", -20.0f, 20.0f, 0.1f, linear, 0.0f, "dB", 1),
    number("compStereoLink", "Comp Stereo Link", 0.0f, 100.0f, 1.0f, linear, 100.0f, "%", 0),
    boolean("limOn", "Limiter On", true),
    number("limThreshold", "Lim Threshold", -12.0f, 6.0f, 0.1f, linear, 0.0f, "dB", 1),
    number("limVernier", "Lim Vernier", -2.0f, 2.0f, 0.05f, linear, 0.0f, "dB", 2),
    number("limCeiling", "Lim Ceiling", -3.0f, -0.1f, 0.01f, linear, -1.0f, "dBFS", 2),
    number("limAttack", "Lim Static Attack", 0.02f, 7.0f, 0.01f, 0.7f, 0.3f, "ms", 2),
    number("limLfAttack", "Lim LF-Attack", 0.0f, 100.0f, 0.5f, linear, 20.0f, "%", 0),
    number("limRelease", "Lim Static Release", 50.0f, 3000.0f, 1.0f, 400.0f, 150.0f, "ms", 0),
    number("limDynRelease", "Lim Dynamic Release", 0.0f, 100.0f, 0.5f, linear, 25.0f, "%", 0),
    number("limOutput", "Lim Output", -10.0f, 10.0f, 0.1f, linear, 0.0f, "dB", 1),
    choice("limTruePeak", "Lim True Peak", 1, limTruePeakItems),
    boolean("limSafeClip", "Lim Safety Clip", true),
    boolean("alOn", "Auto Level On", false),
    number("alTarget", "Auto Level Target", -20.0f, -8.0f, 0.1f, linear, -14.0f, "LUFS", 1),
    number("alRange", "Auto Level Range", 0.0f, 6.0f, 0.1f, linear, 3.0f, "dB", 1),
    boolean("deClip", "De-Clipper", false),
    boolean("bypass", "Internal Bypass", false),
    boolean("deltaListen", "Delta Listen", false),
    boolean("autoHandoff", "Auto-Handoff Trio", false),
    boolean("levelMatch", "Level Match", false),
} };

// The framework's number text: fixed decimals for 1 and 2, the general form
// (up to six significant digits, no trailing zeros) for 0.
juce::String numberText(float value, int decimals) { return juce::String(value, decimals); }

juce::AudioParameterFloatAttributes attributes(const char* label, int decimals)
{
    const juce::String unit(label);
    return juce::AudioParameterFloatAttributes()
        .withLabel(unit)
        .withStringFromValueFunction([unit, decimals](float value, int) {
            return unit.isEmpty() ? numberText(value, decimals) : numberText(value, decimals) + " " + unit;
        });
}

juce::AudioParameterFloatAttributes fillAttributes()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction([](float value, int) {
            return value <= -30.5f ? juce::String("OFF") : numberText(value, 1) + " dB";
        })
        .withValueFromStringFunction([](const juce::String& text) { return fillValueFromText(text); });
}

juce::AudioParameterFloatAttributes autoReleaseAttributes()
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction([](float value, int) {
        return value < 0.05f ? juce::String("OFF") : numberText(value, 1) + " s";
    });
}

juce::NormalisableRange<float> rangeOf(const ParameterInfo& p)
{
    juce::NormalisableRange<float> range(p.minimum, p.maximum, p.interval);
    if (p.centre != linear)
        range.setSkewForCentre(p.centre);
    return range;
}

std::unique_ptr<juce::RangedAudioParameter> floatParam(const ParameterInfo& p)
{
    const auto attrs = p.text == ValueText::fill          ? fillAttributes()
                       : p.text == ValueText::autoRelease ? autoReleaseAttributes()
                                                          : attributes(p.label, p.decimals);
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { p.id, 1 }, p.name, rangeOf(p),
                                                       p.defaultValue, attrs);
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterInfo& p)
{
    switch (p.kind)
    {
        case ParameterKind::boolean:
            return std::make_unique<juce::AudioParameterBool>(juce::ParameterID { p.id, 1 }, p.name,
                                                              p.defaultValue > 0.5f);
        case ParameterKind::choice:
        {
            const auto items = p.choices != nullptr ? juce::StringArray(p.choices, p.numChoices) : presetChoices();
            return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { p.id, 1 }, p.name, items,
                                                                static_cast<int>(p.defaultValue));
        }
        case ParameterKind::floating:
            break;
    }
    return floatParam(p);
}
} // namespace

const std::array<ParameterInfo, parameterCount>& parameterTable() { return table; }

float fillValueFromText(const juce::String& text)
{
    if (text.trim().startsWithIgnoreCase("off"))
        return table[pCompFill].minimum;
    return text.getFloatValue();
}

juce::StringArray presetChoices()
{
    juce::StringArray names(factoryPresetNames, factoryPresetCount);
    names.add("Custom");
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& p : table)
        layout.add(makeParameter(p));
    return layout;
}

} // namespace vmkd
