#pragma once

#include "ui/PageState.h"

#include <juce_core/juce_core.h>

#include <array>

// The stage page's texts and bar fractions, built from the display copy and
// the settings so that the painters only place them.
namespace vmui
{

// A bed's format by its channel count: "5.1", "7.1", "7.1.2", "7.1.4", else "3 CH".
juce::String formatNameFor(int channels);
// The layout the processor runs: "MONO", "STEREO", or the bed ("7.1.4 BED").
juce::String layoutName(int channelCount);
// Under the top bar of a bed: "7.1.4 bed  ·  one linked detector  ·  LFE out of the sidechain".
juce::String bedCaption(int channelCount);
// "48.0 kHz".
juce::String sampleRateText(double sampleRate);
// The detail view's stream line, "STEREO  ·  48.0 kHz  ·  latency 224 smp".
juce::String streamLine(int channelCount, double sampleRate, int latencySamples);
// The footer's format line: "STEREO  ·  48.0 kHz  ·  latency 224 smp", for
// beds "7.1.4 BED  ·  LINKED  ·  ...".
juce::String footerFormatLine(int channelCount, double sampleRate, int latencySamples);

// One cell of the readout row.
struct Readout
{
    juce::String caption, value, unit, note;
    bool accent = false; // the value in the product's accent
};
Readout crestReadout(const MeterView& view);
Readout ceilingReadout(const MeterView& view);
Readout totalReductionReadout(const MeterView& view);

// A stage card's value: "-3.3 dB" on the reduction cards, "+2.0 dB" or
// "-2.0 dB" on the EQ card, and no sign within 0.05 dB of zero.
juce::String cardValueText(float value, bool reduction);
// The card's mini bar, full from 12 dB of gain change either way.
float miniBarFraction(float value);

// The gain-riding strip: "+1.2 dB", the bar's signed fraction of the range
// (a range below 0.1 dB counts as 0.1) and "-3.0 / +3.0 dB range".
juce::String autoLevelGainText(float gainDb);
float autoLevelFraction(float gainDb, float rangeDb);
juce::String autoLevelRangeText(float rangeDb);
// A bed's note on the target: warns while the ride aims above the immersive level.
struct TargetNote
{
    juce::String text;
    bool warn = false;
};
TargetNote bedTargetNote(bool autoLevelOn, float targetLufs);

// An auto-handoff share, "55%", and how full its bar is.
juce::String handoffShareText(float share);
float handoffBarFraction(float share);

// "bell  1.00 kHz   ·   detector  -18.2 dB   ·   boosting". A reading with
// no value yet shows "—": the centre before the first block is measured,
// the detector at its floor (silence, or a band that never listened).
juce::String eqStatusLine(const MeterView& view);

// One node of the detail view's signal-flow column.
struct FlowNode
{
    const char* title;
    juce::String value;
    bool lit = false;
};
std::array<FlowNode, 5> flowNodes(const PageState& state);

} // namespace vmui
