#pragma once

#include "ui/PageState.h"

#include <juce_graphics/juce_graphics.h>

namespace vmui
{

// The master meter column at the page's right end: peak bars (per channel up
// to stereo, the loudest channel of a bed), momentary loudness bars with the
// target line, scales, falling holds, clip lamps and two loudness lines.
// It draws from the page state alone and keeps nothing.
void paintMeterPanel(juce::Graphics& g, const PageState& state);

// Everything the panel draws, from its separator to the loudness lines.
juce::Rectangle<float> meterPanelArea(const PageGeometry& geometry);

// The parts that move with the meters: the peak bars with their holds, the
// loudness bars with the target line, the bed's MAX captions and the two
// loudness lines. The scales and captions around them stay.
juce::Rectangle<float> peakBarsArea(const PageGeometry& geometry);
juce::Rectangle<float> loudnessBarsArea(const PageGeometry& geometry);
juce::Rectangle<float> barCaptionsArea(const PageGeometry& geometry);
juce::Rectangle<float> loudnessLinesArea(const PageGeometry& geometry);

// The two clip lamps, where a click resets them.
juce::Rectangle<float> clipInLampArea(const PageGeometry& geometry);
juce::Rectangle<float> clipOutLampArea(const PageGeometry& geometry);

} // namespace vmui
