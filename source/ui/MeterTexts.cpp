/*
 * Turns the display copy of the meters into the strings, bar fractions and bar layout that the
 * panel shows. The functions keep no state between calls, so equal input gives equal output, and
 * both the painter and the repaint check can call them and agree. Loudness texts pass through
 * formatLoudness, and both fractions through scaleFraction, so odd readings are dealt with in one
 * place each.
 */
#include "ui/MeterTexts.h"

#include "ui/NumberFormat.h"

#include <array>
#include <cmath>

namespace vmui
{
namespace
{
// Readings at or below this are an unmeasured meter (it starts at -120), not a level.
constexpr float quietestReadingLufs = -100.0f;
constexpr float silentPeakDb = -60.0f;
constexpr float silentMomentaryLufs = -70.0f;

constexpr float peakScaleFloorDb = -60.0f;
constexpr float loudnessScaleFloorLufs = -36.0f;

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

// The floor has to be negative, as the top of the scale is 0: -30 on a floor of -60 gives 30 / 60
// = 0.5. NaN is caught first because jlimit would let it through, its comparisons all being false.
float scaleFraction(float value, float floor)
{
    if (std::isnan(value))
        return 0.0f;
    return juce::jlimit(0.0f, 1.0f, (value - floor) / -floor);
}

juce::String loudnessLine(float momentary, float shortTerm, float integrated)
{
    return "M " + formatLoudness(momentary) + "   S " + formatLoudness(shortTerm) + "   I "
           + formatLoudness(integrated);
}
} // namespace

juce::String noReading() { return utf8("—"); }

juce::String formatLoudness(float lufs)
{
    // Checked before fixed(), which would write a plain "-" for a non-finite value.
    if (! std::isfinite(lufs) || lufs <= quietestReadingLufs)
        return noReading();
    return fixed(lufs, 1);
}

bool inputIsSilent(const MeterView& view)
{
    // Reads the first two peaks only, whatever the channel count. NaN in any of the three makes
    // the result false, while the starting values (-140 dB, -120 LUFS) count as silence.
    return view.peakInDb[0] < silentPeakDb && view.peakInDb[1] < silentPeakDb
           && view.momentaryIn < silentMomentaryLufs;
}

juce::String outputLoudnessLine(const MeterView& view)
{
    auto line = loudnessLine(view.momentaryOut, view.shortTermOut, view.integratedOut) + "   LUFS out";
    if (inputIsSilent(view))
        line << utf8("   ·   no input");
    return line;
}

juce::String inputLoudnessLine(const MeterView& view)
{
    return loudnessLine(view.momentaryIn, view.shortTermIn, view.integratedIn) + "   LUFS in";
}

juce::String channelName(int channelCount, int index)
{
    using Names = std::initializer_list<const char*>;
    static const Names mono { "M" };
    static const Names stereo { "L", "R" };
    static const Names bed6 { "L", "R", "C", "LFE", "Ls", "Rs" };
    static const Names bed8 { "L", "R", "C", "LFE", "Lss", "Rss", "Lrs", "Rrs" };
    static const Names bed10 { "L", "R", "C", "LFE", "Lss", "Rss", "Lrs", "Rrs", "Ltm", "Rtm" };
    // Every other count, odd ones included, names its channels as the widest bed does.
    static const Names bed12 { "L", "R", "C", "LFE", "Lss", "Rss", "Lrs", "Rrs", "Ltf", "Rtf", "Ltr", "Rtr" };

    const auto& names = channelCount == 1   ? mono
                        : channelCount == 2 ? stereo
                        : channelCount == 6 ? bed6
                        : channelCount == 8 ? bed8
                        : channelCount == 10 ? bed10
                                             : bed12;
    // A channel of -1, the value before the first refresh, ends here too, and maxChannelCaption
    // then writes "MAX CH".
    if (index < 0 || index >= static_cast<int>(names.size()))
        return {};
    return names.begin()[index];
}

juce::String maxChannelCaption(int channelCount, int channel)
{
    const auto name = channelName(channelCount, channel);
    return "MAX " + (name.isNotEmpty() ? name : juce::String("CH"));
}

PeakBars peakBars(const MeterView& view, bool input)
{
    const auto& levels = input ? view.peakInDb : view.peakOutDb;
    const auto& holds = input ? view.peakInHold : view.peakOutHold;
    // Only the first bar is filled for one channel or a bed, so callers must loop to count, not
    // over the whole array.
    if (view.channelCount > 2)
        return { 1,
                 { { { input ? view.maxInDb : view.maxOutDb, input ? view.maxInHold : view.maxOutHold,
                       maxChannelCaption(view.channelCount, input ? view.maxInChannel : view.maxOutChannel) } } } };
    if (view.channelCount == 1)
        return { 1, { { { levels[0], holds[0], channelName(1, 0) } } } };
    // Reached for two channels and also for a count of 0, which is shown as stereo.
    return { 2, { { { levels[0], holds[0], "L" }, { levels[1], holds[1], "R" } } } };
}

float peakFraction(float db) { return scaleFraction(db, peakScaleFloorDb); }

float loudnessFraction(float lufs) { return scaleFraction(lufs, loudnessScaleFloorLufs); }

// Switches at the same count as peakBars, so the target moves to -18 exactly when the panel shows
// a loudest channel.
float targetLoudnessFor(int channelCount) { return channelCount >= 3 ? -18.0f : -14.0f; }

} // namespace vmui
