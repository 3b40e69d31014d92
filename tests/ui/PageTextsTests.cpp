/*
 * Pins the exact strings, bar fractions and accent flags that the page shows for given meter
 * values and settings. Each test passes plain numbers, or a MeterView or PageState with a few
 * fields set, to a vmui function and compares what comes back, without a component or a window.
 * The cases sit mostly at the edges: values that round to zero, thresholds, ranges that clamp,
 * readings not yet measured, and NaN.
 */
#include <gtest/gtest.h>

#include "ui/PageTexts.h"

#include <limits>

namespace keldra::test
{
namespace
{
// JUCE's String constructor for a plain char pointer expects ASCII, so literals with a long dash
// or a middle dot go through UTF-8 decoding first.
juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }
// Ordered comparisons with NaN are false, so a clamp or threshold can let it through unnoticed.
// The cases that use it expect a hyphen in place of the number and an empty bar.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(PageTexts, CardValuesDropTheSignNearZeroAndSignReductionsAsCuts)
{
    struct Case
    {
        float value;
        // True for a gain reduction, which comes in positive and reads as a cut; false for an EQ
        // gain, which brings its own sign.
        bool reduction;
        const char* text;
    };
    // The sign is settled after rounding to one decimal: 0.04 and -0.04 both become 0.0 and lose
    // it. An exact half rounds away from zero, so a reduction of 3.25 reads -3.3, and an EQ gain
    // of -3.25 reads the same.
    const Case cases[] = {
        { 0.04f, true, "0.0 dB" },   { 0.04f, false, "0.0 dB" },  { -0.04f, false, "0.0 dB" },
        { 3.25f, true, "-3.3 dB" },  { 12.0f, true, "-12.0 dB" }, { 2.0f, false, "+2.0 dB" },
        { -3.25f, false, "-3.3 dB" }, { 0.0f, true, "0.0 dB" },   { nan, true, "- dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(vmui::cardValueText(c.value, c.reduction), c.text) << c.value << (c.reduction ? " GR" : " EQ");
}

TEST(PageTexts, MiniBarIsFullFromTwelveDecibelsEitherWay)
{
    // The magnitude over 12 dB: 3.25 / 12 is about 0.271, for a cut as for a boost. From 12 dB up
    // the fraction stays at 1, so 40 dB does not overrun the bar.
    EXPECT_NEAR(vmui::miniBarFraction(3.25f), 0.27f, 0.001f);
    EXPECT_NEAR(vmui::miniBarFraction(-3.25f), 0.27f, 0.001f);
    EXPECT_FLOAT_EQ(vmui::miniBarFraction(12.0f), 1.0f);
    EXPECT_FLOAT_EQ(vmui::miniBarFraction(40.0f), 1.0f);
    EXPECT_FLOAT_EQ(vmui::miniBarFraction(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(vmui::miniBarFraction(nan), 0.0f);
}

TEST(PageTexts, CrestReadoutWaitsForAMeasurement)
{
    // A default view has no valid crest, so the long dash stands in for the number whatever
    // crestDb holds.
    vmui::MeterView view;
    auto crest = vmui::crestReadout(view);
    EXPECT_EQ(crest.value, utf8("—"));
    EXPECT_EQ(crest.note, "no signal in the window");
    EXPECT_EQ(crest.caption, "Crest factor");
    EXPECT_EQ(crest.unit, "dB  peak / rms");
    EXPECT_FALSE(crest.accent);

    view.crestValid = true;
    view.crestDb = 11.26f;
    crest = vmui::crestReadout(view);
    EXPECT_EQ(crest.value, "11.3");
    EXPECT_EQ(crest.note, "peak over rms");
    // An active handoff replaces only the note; the value still comes from crestDb.
    view.handoffActive = true;
    EXPECT_EQ(vmui::crestReadout(view).note, "auto-handoff is listening");
    // The crest still counts as valid here, so NaN gives the number formatter's plain hyphen and
    // not the long dash of a missing measurement.
    view.crestDb = nan;
    EXPECT_EQ(vmui::crestReadout(view).value, "-");
}

TEST(PageTexts, CeilingValueTakesTheAccentAboveFiveHundredthsOfADecibel)
{
    vmui::MeterView view;
    // The accent is decided on the unrounded value and the limit itself is excluded: 0.05 and
    // 0.051 both read 0.05, but only the second is accented.
    const std::tuple<float, const char*, bool> cases[] = {
        { 0.0f, "0.00", false }, { 0.05f, "0.05", false }, { 0.051f, "0.05", true }, { 1.234f, "1.23", true }
    };
    for (const auto& [db, text, accent] : cases)
    {
        view.safeClipDb = db;
        const auto ceiling = vmui::ceilingReadout(view);
        EXPECT_EQ(ceiling.value, text) << db;
        EXPECT_EQ(ceiling.accent, accent) << db;
        EXPECT_EQ(ceiling.unit, "dB of safe-clip");
    }
}

TEST(PageTexts, TotalReductionAddsTheEqMagnitudeToBothReductions)
{
    vmui::MeterView view;
    view.deqGainDb = -1.5f;
    view.compGainReductionDb = 2.25f;
    view.limGainReductionDb = 0.5f;
    // 1.5 + 2.25 + 0.5 = 4.25, shown as 4.3. Adding the EQ gain with its sign would give 1.25, so
    // a cut would hide part of the other two stages' work.
    EXPECT_EQ(vmui::totalReductionReadout(view).value, "4.3");
    view.deqGainDb = 1.5f; // a boost is gain change too
    EXPECT_EQ(vmui::totalReductionReadout(view).value, "4.3");
    EXPECT_EQ(vmui::totalReductionReadout(view).note, "1 + 2 + 3");
}

// Builds a view from just the fields the EQ line reads. measured defaults to true, so a test about
// missing readings has to pass false itself.
juce::String eqStatus(float hz, float detector, float gain, bool measured = true)
{
    vmui::MeterView view;
    view.deqFrequency = hz;
    view.deqDetectorDb = detector;
    view.deqGainDb = gain;
    view.measured = measured;
    return vmui::eqStatusLine(view);
}

TEST(PageTexts, EqStatusLineSwitchesToKilohertzAtOneThousand)
{
    // The last word follows the gain with a dead zone of 0.05 dB on both sides, limits included:
    // 0.05 is at rest, 0.06 boosts and -0.06 cuts. Below 1000 Hz decimals appear only when there
    // are some (120 but 101.27); from 1000 Hz on there are two, as in 1.00 kHz.
    const std::tuple<float, float, float, const char*> cases[] = {
        { 999.0f, -18.24f, 0.0f, "bell  999 Hz   ·   detector  -18.2 dB   ·   at rest" },
        { 1000.0f, -18.0f, 0.06f, "bell  1.00 kHz   ·   detector  -18.0 dB   ·   boosting" },
        { 101.27f, -99.0f, -0.06f, "bell  101.27 Hz   ·   detector  -99.0 dB   ·   cutting" },
        { 120.0f, -30.0f, 0.05f, "bell  120 Hz   ·   detector  -30.0 dB   ·   at rest" },
        { 2500.0f, -30.0f, -0.05f, "bell  2.50 kHz   ·   detector  -30.0 dB   ·   at rest" },
    };
    for (const auto& [hz, detector, gain, text] : cases)
        EXPECT_EQ(eqStatus(hz, detector, gain), utf8(text)) << hz;
}

// A reading with no value yet shows the no-value form, as the loudness and
// crest readouts do: the detector at its floor, the centre before the first
// block (the record's 2500 Hz before a prepare and 1000 Hz after it are
// starting values, not the band's).
TEST(PageTexts, EqStatusLineShowsNoValueBeforeThereIsOne)
{
    // -120 dB is the detector's floor and becomes a dash, while the -99 dB in the test above is
    // still a reading and prints as a number. Minus infinity is treated like the floor.
    EXPECT_EQ(eqStatus(2500.0f, -120.0f, 0.0f), utf8("bell  2.50 kHz   ·   detector  —   ·   at rest"));
    EXPECT_EQ(eqStatus(250.0f, -std::numeric_limits<float>::infinity(), 0.0f),
              utf8("bell  250 Hz   ·   detector  —   ·   at rest"));
    for (float starting : { 0.0f, 1000.0f, 2500.0f })
        EXPECT_EQ(eqStatus(starting, -120.0f, 0.0f, false), utf8("bell  —   ·   detector  —   ·   at rest"))
            << starting;
}

TEST(PageTexts, FormatNamesOfBedsAndOtherCounts)
{
    // The digits of a bed's name add up to its channel count, as in 7 + 1 + 4 = 12. Counts without
    // a name here, such as 3 and 5, fall back to the number and CH.
    const std::pair<int, const char*> cases[] = { { 6, "5.1" },  { 8, "7.1" },   { 10, "7.1.2" },
                                                  { 12, "7.1.4" }, { 3, "3 CH" }, { 5, "5 CH" } };
    for (const auto& [channels, name] : cases)
        EXPECT_EQ(vmui::formatNameFor(channels), name) << channels;
}

// The stream line and the footer name the layout the processor runs, the
// same way: mono as mono, beds by their format.
TEST(PageTexts, StreamLineAndFooterNameTheLayoutThatRuns)
{
    struct Case
    {
        int channels;
        const char* stream;
        const char* footer;
        const char* caption; // empty: no bed caption
    };
    // The two lines differ only for beds, where the footer adds LINKED; for mono and stereo they
    // are identical.
    const Case cases[] = {
        { 2, "STEREO  ·  48.0 kHz  ·  latency 224 smp", "STEREO  ·  48.0 kHz  ·  latency 224 smp", "" },
        { 1, "MONO  ·  48.0 kHz  ·  latency 224 smp", "MONO  ·  48.0 kHz  ·  latency 224 smp", "" },
        { 3, "3 CH BED  ·  48.0 kHz  ·  latency 224 smp", "3 CH BED  ·  LINKED  ·  48.0 kHz  ·  latency 224 smp",
          "3 CH bed  ·  one linked detector  ·  LFE out of the sidechain" },
        { 12, "7.1.4 BED  ·  48.0 kHz  ·  latency 224 smp",
          "7.1.4 BED  ·  LINKED  ·  48.0 kHz  ·  latency 224 smp",
          "7.1.4 bed  ·  one linked detector  ·  LFE out of the sidechain" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(vmui::streamLine(c.channels, 48000.0, 224), utf8(c.stream)) << c.channels;
        EXPECT_EQ(vmui::footerFormatLine(c.channels, 48000.0, 224), utf8(c.footer)) << c.channels;
        // Mono and stereo have no expected caption, so bedCaption is not called for them.
        if (*c.caption != 0)
        {
            EXPECT_EQ(vmui::bedCaption(c.channels), utf8(c.caption)) << c.channels;
        }
    }
    EXPECT_EQ(vmui::sampleRateText(44100.0), "44.1 kHz");
    EXPECT_EQ(vmui::sampleRateText(96000.0), "96.0 kHz");
}

TEST(PageTexts, HandoffSharesReadAsPercentAndTheirBarsStopAtFull)
{
    // The text reports the share as it is, even outside 0 to 1, while the bar is clamped: 1.4
    // reads 140% over a full bar, and -0.1 reads -10% over an empty one.
    const std::tuple<float, const char*, float> cases[] = {
        { 0.2f, "20%", 0.2f }, { 0.55f, "55%", 0.55f }, { 0.25f, "25%", 0.25f },
        { 1.4f, "140%", 1.0f }, { -0.1f, "-10%", 0.0f }, { nan, "-%", 0.0f },
    };
    for (const auto& [share, text, fraction] : cases)
    {
        EXPECT_EQ(vmui::handoffShareText(share), text) << share;
        EXPECT_FLOAT_EQ(vmui::handoffBarFraction(share), fraction) << share;
    }
}

TEST(PageTexts, GainRidingTextsAndBarFraction)
{
    EXPECT_EQ(vmui::autoLevelGainText(1.24f), "+1.2 dB");
    // Unlike the card values, zero keeps a plus sign here.
    EXPECT_EQ(vmui::autoLevelGainText(0.0f), "+0.0 dB");
    EXPECT_EQ(vmui::autoLevelGainText(-0.03f), "+0.0 dB"); // rounds to zero: no "-0.0"
    EXPECT_EQ(vmui::autoLevelGainText(-2.5f), "-2.5 dB");
    EXPECT_EQ(vmui::autoLevelRangeText(3.0f), "-3.0 / +3.0 dB range");

    // The fraction is gain over range, signed and held within -1 and 1. Ranges of 0 and 0.05 both
    // turn a gain of 0.05 into 0.5, as a divisor of 0.1 would, so a zero range still gives a
    // finite bar.
    const std::tuple<float, float, float> fractions[] = {
        { 1.5f, 3.0f, 0.5f },  { -1.5f, 3.0f, -0.5f }, { 3.0f, 3.0f, 1.0f },  { 9.0f, 3.0f, 1.0f },
        { -9.0f, 3.0f, -1.0f }, { 0.05f, 0.0f, 0.5f },  { 0.05f, 0.05f, 0.5f }, { nan, 3.0f, 0.0f },
    };
    for (const auto& [gain, range, fraction] : fractions)
        EXPECT_FLOAT_EQ(vmui::autoLevelFraction(gain, range), fraction) << gain << " / " << range;
}

TEST(PageTexts, BedTargetNoteWarnsOnlyWhileTheRideAimsAboveTheBedLevel)
{
    EXPECT_EQ(vmui::bedTargetNote(true, -14.0f).text, "ABOVE -18 LUFS");
    EXPECT_TRUE(vmui::bedTargetNote(true, -14.0f).warn);
    EXPECT_EQ(vmui::bedTargetNote(true, -18.0f).text, "BED -18 LUFS");
    // A target equal to the bed level does not warn, and with the first argument false even -14
    // does not.
    EXPECT_FALSE(vmui::bedTargetNote(true, -18.0f).warn);
    EXPECT_FALSE(vmui::bedTargetNote(false, -14.0f).warn);
}

TEST(PageTexts, FlowNodesLightWithTheirStages)
{
    vmui::PageState state;
    state.deqOn = true;
    state.alOn = false;
    state.compOn = true;
    state.limOn = false;
    state.meters.deqGainDb = -2.04f;
    state.meters.autoLevelGainDb = 1.0f;
    state.meters.compGainReductionDb = 3.25f;
    state.meters.limGainReductionDb = 0.0f;

    const auto nodes = vmui::flowNodes(state);
    // AUTO LEVEL is off yet holds a gain of 1 dB: the node still prints the value but stays unlit.
    // The compressor's reduction has no sign here, unlike on its card.
    const std::tuple<const char*, const char*, bool> expected[] = {
        { "DE-CLIP", "off", false },      { "DYNAMIC EQ", "-2.0 dB", true }, { "AUTO LEVEL", "+1.0 dB", false },
        { "COMPRESSOR", "3.3 dB", true }, { "LIMITER", "0.0 dB", false },
    };
    // Entries are matched by position, so expected needs one for each node, in the order flowNodes
    // returns them.
    for (size_t k = 0; k < nodes.size(); ++k)
    {
        const auto& [title, value, lit] = expected[k];
        EXPECT_STREQ(nodes[k].title, title);
        EXPECT_EQ(nodes[k].value, value) << title;
        EXPECT_EQ(nodes[k].lit, lit) << title;
    }

    // De-clip lights from this meter flag alone; no on switch is set for it in this test. nodes
    // was taken earlier, hence the new calls.
    state.meters.deClipActive = true;
    EXPECT_EQ(vmui::flowNodes(state)[0].value, "restoring flat tops");
    EXPECT_TRUE(vmui::flowNodes(state)[0].lit);
}

} // namespace
} // namespace keldra::test
