#pragma once

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <ostream>

namespace juce
{
// Rectangles in test failures as "x y w h", not as bytes.
inline void PrintTo(const Rectangle<int>& r, std::ostream* os) { *os << r.toString(); }
} // namespace juce

namespace keldra::test
{

// A transparent image of the given size, painted by paint.
juce::Image paintImage(int width, int height, const std::function<void(juce::Graphics&)>& paint);

// What the component draws, children included, at the given scale.
juce::Image snapshot(juce::Component& component, float scale = 1.0f);

// Each channel within tolerance; on failure both colours in hex.
::testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance = 2);

// The first most opaque pixel of the area: where text was drawn on a
// transparent image, one its stroke covers fully, so its colour is the text's.
juce::Colour mostOpaquePixel(const juce::Image& image, juce::Rectangle<int> area);

// What src drawn over dst gives, as the renderer blends it.
juce::Colour over(juce::Colour dst, juce::Colour src);

// Counts the host-facing traffic of one parameter: value changes and gestures.
class ParameterTraffic : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterTraffic(juce::AudioProcessorParameter& parameter);
    ~ParameterTraffic() override;

    int values = 0;
    int gestureBegins = 0;
    int gestureEnds = 0;
    // True when every value change came between a begin and its end.
    bool allValuesInsideGestures = true;

private:
    void parameterValueChanged(int, float) override;
    void parameterGestureChanged(int, bool starting) override;

    juce::AudioProcessorParameter& parameter;
    bool inGesture = false;
};

// The real processor, whose parameter tree the controls bind to.
struct ProcessorFixture : ::testing::Test
{
    VelmoraKeldraProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.getValueTreeState();

    juce::RangedAudioParameter& parameter(const char* id);
    float plainValue(const char* id);
    void setPlainValue(const char* id, float value);
};

} // namespace keldra::test
