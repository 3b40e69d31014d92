/*
 * Gives UI tests images painted or captured in memory, colour checks on them, and access to a
 * processor's parameters in plain units. ParameterTraffic registers as a listener when built and
 * leaves when destroyed, so its parameter must outlive it.
 */
#include "UiTestSupport.h"

namespace keldra::test
{
juce::Image paintImage(int width, int height, const std::function<void(juce::Graphics&)>& paint)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    paint(g);
    return image;
}

juce::Image snapshot(juce::Component& component, float scale)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
}

::testing::AssertionResult coloursNear(juce::Colour actual, juce::Colour expected, int tolerance)
{
    // With the default tolerance of 2, a channel of 102 matches 100 and 103 does not.
    const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    if (near(actual.getAlpha(), expected.getAlpha()) && near(actual.getRed(), expected.getRed())
        && near(actual.getGreen(), expected.getGreen()) && near(actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour " << actual.toDisplayString(true) << ", expected "
                                         << expected.toDisplayString(true);
}

juce::Colour mostOpaquePixel(const juce::Image& image, juce::Rectangle<int> area)
{
    // Only a strictly higher alpha replaces best, so ties keep the first pixel in row order, and
    // an empty or wholly transparent area gives transparent black.
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt(x, y);
    return best;
}

juce::Colour over(juce::Colour dst, juce::Colour src) { return dst.overlaidWith(src); }

ParameterTraffic::ParameterTraffic(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }

ParameterTraffic::~ParameterTraffic() { parameter.removeListener(this); }

void ParameterTraffic::parameterValueChanged(int, float)
{
    ++values;
    // One value outside a gesture makes this false for good; later gestures do not restore it.
    allValuesInsideGestures = allValuesInsideGestures && inGesture;
}

void ParameterTraffic::parameterGestureChanged(int, bool starting)
{
    inGesture = starting;
    ++(starting ? gestureBegins : gestureEnds);
}

juce::RangedAudioParameter& ProcessorFixture::parameter(const char* id)
{
    auto* p = state.getParameter(id);
    EXPECT_NE(p, nullptr) << id;
    return *p;
}

float ProcessorFixture::plainValue(const char* id)
{
    auto& p = parameter(id);
    return p.convertFrom0to1(p.getValue());
}

void ProcessorFixture::setPlainValue(const char* id, float value)
{
    auto& p = parameter(id);
    // Listeners are notified but no gesture is opened here, so a ParameterTraffic counts this as a
    // value outside a gesture unless the test began one.
    p.setValueNotifyingHost(p.convertTo0to1(value));
}

} // namespace keldra::test
