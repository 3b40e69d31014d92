/*
 * Turns meter readings and settings into the short texts and bar fractions that the page shows.
 * The functions hold no state: each builds its result from its arguments, so equal input gives
 * equal output. Small helpers hold the shared wording and limits, and the public functions combine
 * them into lines, readout cells and flow nodes. Several check for NaN or infinity first, so that
 * a bad reading gives a placeholder or an empty bar.
 */
#include "ui/PageTexts.h"

#include "ui/MeterTexts.h"
#include "ui/NumberFormat.h"

#include <cmath>

namespace vmui
{
namespace
{
// Gain changes within this much of zero read as none: no sign, no status word.
constexpr float restingDb = 0.05f;
constexpr float miniBarFullDb = 12.0f;
constexpr float smallestRangeDb = 0.1f;
// The immersive level, and the target above which a bed's ride is warned about.
constexpr float bedTargetWarnAboveLufs = -17.95f;
constexpr float kilohertzFromHz = 1000.0f;

// Literals with a middle dot must come through here, because juce::String's plain char constructor
// expects ASCII.
juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

juce::String decibels(double value) { return fixed(value, 1) + " dB"; }

// One-way bars pass 0 as the lower limit, the signed gain-riding bar passes -1. An infinite value
// ends at a limit.
float clampedFraction(float value, float low)
{
    // NaN fails every comparison, so jlimit would hand it on to the painter.
    if (std::isnan(value))
        return 0.0f;
    return juce::jlimit(low, 1.0f, value);
}

juce::String frequencyText(float hz)
{
    if (! std::isfinite(hz))
        return "- Hz";
    if (hz < kilohertzFromHz)
        return juce::String(static_cast<double>(hz)) + " Hz";
    return fixed(hz / kilohertzFromHz, 2) + " kHz";
}

juce::String rateAndLatency(double sampleRate, int latencySamples)
{
    return utf8("  ·  ") + sampleRateText(sampleRate) + utf8("  ·  latency ") + juce::String(latencySamples)
           + " smp";
}
} // namespace

juce::String formatNameFor(int channels)
{
    switch (channels)
    {
    case 6: return "5.1";
    case 8: return "7.1";
    case 10: return "7.1.2";
    case 12: return "7.1.4";
    default: return juce::String(channels) + " CH";
    }
}

// Counts below 1 also end at "STEREO", so a zero count never reads as a bed.
juce::String layoutName(int channelCount)
{
    if (channelCount == 1)
        return "MONO";
    if (channelCount >= 3)
        return formatNameFor(channelCount) + " BED";
    return "STEREO";
}

juce::String bedCaption(int channelCount)
{
    return formatNameFor(channelCount) + utf8(" bed  ·  one linked detector  ·  LFE out of the sidechain");
}

juce::String sampleRateText(double sampleRate) { return fixed(sampleRate / 1000.0, 1) + " kHz"; }

juce::String streamLine(int channelCount, double sampleRate, int latencySamples)
{
    return layoutName(channelCount) + rateAndLatency(sampleRate, latencySamples);
}

juce::String footerFormatLine(int channelCount, double sampleRate, int latencySamples)
{
    // Beds say that one detector hears every channel.
    const auto layout = channelCount >= 3 ? layoutName(channelCount) + utf8("  ·  LINKED") : layoutName(channelCount);
    return layout + rateAndLatency(sampleRate, latencySamples);
}

Readout crestReadout(const MeterView& view)
{
    // Starts as the no-signal cell; a valid crest replaces only the value and the note.
    Readout r { "Crest factor", noReading(), "dB  peak / rms", "no signal in the window" };
    if (view.crestValid)
    {
        r.value = fixed(view.crestDb, 1);
        r.note = view.handoffActive ? "auto-handoff is listening" : "peak over rms";
    }
    return r;
}

// The value lights strictly above 0.05 dB, so 0.03 is printed but stays unlit.
Readout ceilingReadout(const MeterView& view)
{
    // Any safe-clip work worth a reading lights the value.
    return { "Ceiling hit", fixed(view.safeClipDb, 2), "dB of safe-clip", "kept apart from limiter GR",
             view.safeClipDb > restingDb };
}

Readout totalReductionReadout(const MeterView& view)
{
    // The EQ gain is signed, so its size is added: +2.0 EQ, 3.0 compressor and 1.5 limiter give
    // 6.5.
    const double total = std::abs(view.deqGainDb) + static_cast<double>(view.compGainReductionDb)
                         + static_cast<double>(view.limGainReductionDb);
    return { "Total reduction", fixed(total, 1), "dB  three stages", "1 + 2 + 3" };
}

juce::String cardValueText(float value, bool reduction)
{
    const float magnitude = std::abs(value);
    juce::String sign;
    if (std::isfinite(value) && magnitude > restingDb)
        sign = reduction || value < 0.0f ? "-" : "+";
    return sign + decibels(magnitude);
}

float miniBarFraction(float value) { return clampedFraction(std::abs(value) / miniBarFullDb, 0.0f); }

juce::String autoLevelGainText(float gainDb)
{
    // A negative number brings its own minus from the formatting; everything else, zero included,
    // gets a plus.
    const auto number = fixed(gainDb, 1);
    return (number.startsWithChar('-') ? juce::String() : juce::String("+")) + number + " dB";
}

float autoLevelFraction(float gainDb, float rangeDb)
{
    // The floor keeps the division away from zero, and a non-finite range falls back to it. A gain
    // of -1.5 in a range of 3 gives -0.5.
    const float range = std::isfinite(rangeDb) ? std::max(rangeDb, smallestRangeDb) : smallestRangeDb;
    return clampedFraction(gainDb / range, -1.0f);
}

juce::String autoLevelRangeText(float rangeDb)
{
    const auto range = fixed(rangeDb, 1);
    return "-" + range + " / +" + range + " dB range";
}

TargetNote bedTargetNote(bool autoLevelOn, float targetLufs)
{
    // The limit sits 0.05 above -18, so a target of -18.0 stays quiet and -17.9 warns, but only
    // while the ride is on.
    const bool warn = autoLevelOn && targetLufs > bedTargetWarnAboveLufs;
    return { warn ? "ABOVE -18 LUFS" : "BED -18 LUFS", warn };
}

juce::String handoffShareText(float share)
{
    // Must come before the rounding, as NaN and infinity have no integer value. The text isn't
    // limited as the bar is: a share of 1.2 reads "120%" beside a full bar.
    if (! std::isfinite(share))
        return "-%";
    return juce::String(juce::roundToInt(share * 100.0f)) + "%";
}

float handoffBarFraction(float share) { return clampedFraction(share, 0.0f); }

juce::String eqStatusLine(const MeterView& view)
{
    const float gainDb = view.deqGainDb;
    // Exactly 0.05 either way still counts as rest, and so does NaN, which fails both tests.
    const char* state = gainDb > restingDb ? "boosting" : gainDb < -restingDb ? "cutting" : "at rest";
    // The detector's level reads as the loudness readings do: its floor is no level.
    const auto level = formatLoudness(view.deqDetectorDb);
    // The placeholder stands alone, without a unit.
    const auto detector = level == noReading() ? level : level + " dB";
    const auto frequency = view.measured ? frequencyText(view.deqFrequency) : noReading();
    return "bell  " + frequency + utf8("   ·   detector  ") + detector + utf8("   ·   ") + state;
}

// De-clip lights from its metered activity, the other four from their switches, so a lit node can
// show no gain change.
std::array<FlowNode, 5> flowNodes(const PageState& state)
{
    const auto& m = state.meters;
    return { {
        { "DE-CLIP", m.deClipActive ? "restoring flat tops" : "off", m.deClipActive },
        { "DYNAMIC EQ", cardValueText(m.deqGainDb, false), state.deqOn },
        { "AUTO LEVEL", autoLevelGainText(m.autoLevelGainDb), state.alOn },
        { "COMPRESSOR", decibels(m.compGainReductionDb), state.compOn },
        { "LIMITER", decibels(m.limGainReductionDb), state.limOn },
    } };
}

} // namespace vmui
