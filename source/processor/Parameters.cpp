/*
 * Builds the host parameters from the rows of the parameter table. A row's kind decides between a
 * boolean, a choice and a float parameter, and for floats its text kind decides how values are
 * shown and typed. The layout is filled in table order.
 */
#include "processor/Parameters.h"

#include "dsp/FactoryPresets.h"

namespace keldra
{
namespace
{
// The framework's number text: fixed decimals for 1 and 2, the general form
// (up to six significant digits, no trailing zeros) for 0.
juce::String numberText(float value, int decimals) { return juce::String(value, decimals); }

juce::AudioParameterFloatAttributes attributes(const char* label, int decimals)
{
    // The lambda outlives this call, so it captures its own copy of the label.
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
            // -30.5 and below read "OFF", while -30.4 reads "-30.4 dB"; fillValueFromText turns
            // the word back into the range's minimum.
            return value <= -30.5f ? juce::String("OFF") : numberText(value, 1) + " dB";
        })
        .withValueFromStringFunction([](const juce::String& text) { return fillValueFromText(text); });
}

juce::AudioParameterFloatAttributes autoReleaseAttributes()
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction([](float value, int) {
        // Below 0.05 one decimal would round to "0.0 s", so 0.04 reads "OFF" and 0.06 reads "0.1
        // s".
        return value < 0.05f ? juce::String("OFF") : numberText(value, 1) + " s";
    });
}

juce::NormalisableRange<float> rangeOf(const vmkd::ParameterInfo& p)
{
    juce::NormalisableRange<float> range(p.minimum, p.maximum, p.interval);
    // A centre of 0 leaves the range linear; any other value is placed at normalised 0.5.
    if (p.centre != 0.0f)
        range.setSkewForCentre(p.centre);
    return range;
}

std::unique_ptr<juce::RangedAudioParameter> floatParam(const vmkd::ParameterInfo& p)
{
    const auto attrs = p.text == vmkd::ValueText::fill          ? fillAttributes()
                       : p.text == vmkd::ValueText::autoRelease ? autoReleaseAttributes()
                                                          : attributes(p.label, p.decimals);
    return std::make_unique<juce::AudioParameterFloat>(juce::ParameterID { p.id, 1 }, p.name, rangeOf(p),
                                                       p.defaultValue, attrs);
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter(const vmkd::ParameterInfo& p)
{
    switch (p.kind)
    {
        case vmkd::ParameterKind::boolean:
            return std::make_unique<juce::AudioParameterBool>(juce::ParameterID { p.id, 1 }, p.name,
                                                              p.defaultValue > 0.5f);
        case vmkd::ParameterKind::choice:
        {
            // A choice row without a list of its own gets the preset names.
            const auto items = p.choices != nullptr ? juce::StringArray(p.choices, p.numChoices) : presetChoices();
            return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID { p.id, 1 }, p.name, items,
                                                                static_cast<int>(p.defaultValue));
        }
        case vmkd::ParameterKind::floating:
            break;
    }
    return floatParam(p);
}
} // namespace

float fillValueFromText(const juce::String& text)
{
    // Only the start of the trimmed text is compared, so " Off " matches too.
    if (text.trim().startsWithIgnoreCase("off"))
        return vmkd::parameterTable()[vmkd::pCompFill].minimum;
    // Reads the leading number and ignores the unit, so "-12.5 dB" gives -12.5; text without a
    // number gives 0.
    return text.getFloatValue();
}

juce::StringArray presetChoices()
{
    juce::StringArray names(vmkd::factoryPresetNames, vmkd::factoryPresetCount);
    // Added last, so its index equals factoryPresetCount and each factory preset keeps its own
    // index.
    names.add("Custom");
    return names;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& p : vmkd::parameterTable())
        layout.add(makeParameter(p));
    return layout;
}

} // namespace keldra
