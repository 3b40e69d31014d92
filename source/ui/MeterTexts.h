#pragma once

#include "ui/MeterView.h"

#include <juce_core/juce_core.h>

#include <array>

// The meter panel's texts and scale positions, built from the display copy
// so that the painter only places them.
namespace vmui
{

// What a reading with no value yet shows: "—".
juce::String noReading();

// A loudness reading with one decimal; "—" for a meter that has not measured
// yet (-120), for anything at or below -100 LUFS and for non-finite values.
juce::String formatLoudness(float lufs);

// Silence at the input: both peaks below -60 dB and the momentary loudness below -70 LUFS.
bool inputIsSilent(const MeterView& view);

// "M -14.2   S -14.8   I -15.0   LUFS out", followed by "   ·   no input" while the input is silent.
juce::String outputLoudnessLine(const MeterView& view);
// "M -14.2   S -14.8   I -15.0   LUFS in".
juce::String inputLoudnessLine(const MeterView& view);

// The name of channel index of a layout of channelCount channels ("L", "LFE", "Rtr"); empty past the table's end.
juce::String channelName(int channelCount, int index);
// "MAX LFE" under a bed's bar, "MAX CH" while no channel is loudest.
juce::String maxChannelCaption(int channelCount, int channel);

// One peak bar of the meter panel: the level it shows, its hold, and the caption under it.
struct PeakBar
{
    float levelDb = -140.0f;
    float holdDb = -140.0f;
    juce::String caption;
};
// The peak bars of one side, input or output: stereo shows each channel in a
// narrow bar of its own ("L", "R"); a layout of one channel shows it in one
// wide bar ("M"), and a bed its loudest channel ("MAX LFE").
struct PeakBars
{
    int count = 0;
    std::array<PeakBar, 2> bars;
};
PeakBars peakBars(const MeterView& view, bool input);

// How full a bar is: on the peak scale -60 .. 0 dB, on the loudness scale -36 .. 0 LUFS.
// Non-finite levels read as empty, +inf as full.
float peakFraction(float db);
float loudnessFraction(float lufs);

// Where the loudness target line sits: the streaming level for mono and
// stereo, the immersive level for beds.
float targetLoudnessFor(int channelCount);

} // namespace vmui
