#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace keldra
{

// The normalised value each of a processor's parameters last announced to its
// listeners: the value a host set, or the one the host was last told. It can
// differ from what the parameter holds; a choice set to an in-between value
// holds the step that value rounds to, while the host keeps showing what it
// sent. Written from whatever thread changes a parameter, lock-free.
class AnnouncedValues : private juce::AudioProcessorParameter::Listener
{
public:
    explicit AnnouncedValues(juce::AudioProcessor& processor);
    ~AnnouncedValues() override;
    AnnouncedValues(const AnnouncedValues&) = delete;
    AnnouncedValues& operator=(const AnnouncedValues&) = delete;

    float get(const juce::AudioProcessorParameter& parameter) const noexcept;

private:
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    juce::AudioProcessor& processor;
    const int count;
    std::unique_ptr<std::atomic<float>[]> values;
};

} // namespace keldra
