#pragma once

#include "ProcessorHarness.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

// Helpers shared by the preset, state and A/B tests.
namespace keldra::test
{

// The parameters as the host lists them.
inline const juce::Array<juce::AudioProcessorParameter*>& hostParameters(VelmoraKeldraProcessor& processor)
{
    return processor.getParameters();
}

inline juce::MemoryBlock saveState(VelmoraKeldraProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

inline void restoreState(VelmoraKeldraProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

inline juce::RangedAudioParameter& parameterOf(VelmoraKeldraProcessor& processor, const char* id)
{
    auto* parameter = processor.getValueTreeState().getParameter(id);
    jassert(parameter != nullptr);
    return *parameter;
}

inline float plainValue(VelmoraKeldraProcessor& processor, const char* id)
{
    return processor.getValueTreeState().getRawParameterValue(id)->load();
}

inline int presetIndex(VelmoraKeldraProcessor& processor)
{
    return static_cast<int>(plainValue(processor, "preset"));
}

// Chooses a preset the way the host or the editor does, then lets the message
// thread run the hand-over.
inline void choosePreset(VelmoraKeldraProcessor& processor, int index)
{
    setParameter(processor, "preset", static_cast<float>(index));
    processor.handleUpdateNowIfNeeded();
}

// The host switching the channel layout of a running instance.
inline void changeLayout(VelmoraKeldraProcessor& processor, const juce::AudioChannelSet& layout)
{
    processor.releaseResources();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout);
    buses.outputBuses.add(layout);
    const bool accepted = processor.setBusesLayout(buses);
    jassert(accepted);
    juce::ignoreUnused(accepted);
    processor.prepareToPlay(processor.getSampleRate(), processor.getBlockSize());
}

// Every parameter at a random legal value, written as the host would. (A
// bool parameter keeps whatever normalised value it is sent, but saves only
// on or off, so an off-grid value could not come back from a saved state.)
inline void randomiseParameters(VelmoraKeldraProcessor& processor, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* parameter : hostParameters(processor))
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ranged->setValueNotifyingHost(ranged->convertTo0to1(ranged->convertFrom0to1(unit(rng))));
    }
}

// Normalised values of every parameter in host order.
inline std::vector<float> normalisedValues(VelmoraKeldraProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : hostParameters(processor))
        values.push_back(parameter->getValue());
    return values;
}

// Empty when every parameter holds a finite value inside its range, both as
// the parameter sees it and as the tree caches it for the audio thread.
inline std::string firstParameterOutOfRange(VelmoraKeldraProcessor& processor)
{
    for (auto* parameter : hostParameters(processor))
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        const float normalised = ranged->getValue();
        const float plain = processor.getValueTreeState().getRawParameterValue(ranged->paramID)->load();
        if (! (normalised >= 0.0f && normalised <= 1.0f) || ! (plain >= range.start && plain <= range.end))
            return ranged->paramID.toStdString() + " normalised " + std::to_string(normalised) + " plain "
                   + std::to_string(plain);
    }
    return {};
}

inline std::string repeatedText(const std::string& text, int times)
{
    std::string all;
    all.reserve(text.size() * static_cast<size_t>(std::max(times, 0)));
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// A state document's text that sets compRatio to 7, nested `depth` elements
// deep in all (the root counting 1).
inline std::string nestedStateText(int depth)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMETERS><PARAM id=\"compRatio\" value=\"7\"/>"
           + repeatedText("<x>", depth - 1) + repeatedText("</x>", depth - 1) + "</PARAMETERS>";
}

// The framework's binary wrapping of a text, byte for byte: the magic, the
// little-endian length, the text and its terminating zero.
inline juce::MemoryBlock wrappedStateText(const std::string& text)
{
    juce::MemoryBlock block;
    block.append("VC2!", 4);
    const auto length = juce::ByteOrder::swapIfBigEndian(static_cast<juce::uint32>(text.size()));
    block.append(&length, 4);
    block.append(text.data(), text.size());
    block.append("", 1);
    return block;
}

// Counts what the host would hear from the processor.
class HostEventCounter : public juce::AudioProcessorListener
{
public:
    explicit HostEventCounter(juce::AudioProcessor& processorToWatch) : processor(processorToWatch)
    {
        processor.addListener(this);
    }
    ~HostEventCounter() override { processor.removeListener(this); }

    std::vector<int> changedParameters, gestureBegins, gestureEnds;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        changedParameters.push_back(index);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        gestureBegins.push_back(index);
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        gestureEnds.push_back(index);
    }

private:
    juce::AudioProcessor& processor;
};

} // namespace keldra::test
