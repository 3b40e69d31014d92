/*
 * Checks how vmui turns meter readings into text, bar contents and scale positions. The tests call
 * its functions directly, with plain numbers or a MeterView filled in by hand, so no editor or
 * processor is involved. Most walk a table of cases and stream the input into the failure message,
 * which tells which row broke. They share only the constants below, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include "ui/MeterTexts.h"

#include <limits>

namespace keldra::test
{
namespace
{
// Built with fromUTF8 because juce::String expects plain ASCII from a bare char pointer.
const juce::String dash = juce::String::fromUTF8("—");
constexpr float inf = std::numeric_limits<float>::infinity();
// NaN fails every ordered comparison, so a simple range check can let it slip through; it needs
// its own cases.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(MeterTexts, LoudnessReadsOneDecimalOrADashForNoMeasurement)
{
    // -99.96 prints as -100.0 although a reading of exactly -100 gives the dash, so the cut-off
    // must be tested on the raw value, not the rounded one. -0.04 must lose its minus sign, and
    // 3.25, exact in binary, must round up to 3.3.
    const std::pair<float, const char*> cases[] = {
        { -14.2f, "-14.2" }, { -9.0f, "-9.0" },  { -99.96f, "-100.0" }, { 0.0f, "0.0" },
        { -0.04f, "0.0" },   { 3.25f, "3.3" },   { -23.44f, "-23.4" },
    };
    for (const auto& [lufs, text] : cases)
        EXPECT_EQ(vmui::formatLoudness(lufs), text) << lufs;

    // -100 itself already counts as no measurement, and so does positive infinity.
    for (float none : { -120.0f, -100.0f, -140.0f, -inf, inf, nan })
        EXPECT_EQ(vmui::formatLoudness(none), dash) << none;
}

TEST(MeterTexts, LinesBeforeTheFirstMeasurementAreAllDashesAndSayNoInput)
{
    // Left untouched on purpose: the defaults themselves must read as unmeasured and as quiet
    // input.
    const vmui::MeterView fresh;
    EXPECT_EQ(vmui::outputLoudnessLine(fresh),
              juce::String::fromUTF8("M —   S —   I —   LUFS out   ·   no input"));
    EXPECT_EQ(vmui::inputLoudnessLine(fresh), juce::String::fromUTF8("M —   S —   I —   LUFS in"));
}

TEST(MeterTexts, NoInputNoteNeedsBothPeaksAndTheMomentaryLoudnessQuiet)
{
    vmui::MeterView view;
    view.momentaryOut = -14.04f;
    view.shortTermOut = -14.8f;
    view.integratedOut = -15.0f;
    // The three input readings sit just under their limits while the output stays loud, so the
    // note must depend on the input side alone.
    view.momentaryIn = -71.0f;
    view.peakInDb = { -61.0f, -60.5f };
    EXPECT_EQ(vmui::outputLoudnessLine(view),
              juce::String::fromUTF8("M -14.0   S -14.8   I -15.0   LUFS out   ·   no input"));

    struct Case
    {
        float left, right, momentary;
    };
    // Each case lifts one reading just over its limit and leaves the other two at -80; any one of
    // them is enough to remove the note.
    for (const auto& c : { Case { -59.9f, -80.0f, -80.0f }, Case { -80.0f, -59.9f, -80.0f },
                           Case { -80.0f, -80.0f, -69.9f } })
    {
        view.peakInDb = { c.left, c.right };
        view.momentaryIn = c.momentary;
        EXPECT_TRUE(vmui::outputLoudnessLine(view).endsWith("LUFS out")) << c.left << " " << c.right;
    }
}

TEST(MeterTexts, ChannelNamesFollowTheLayoutsTable)
{
    struct Case
    {
        int channels;
        std::vector<const char*> names;
    };
    // A count without its own layout, here 3, falls back to the twelve-channel names.
    const Case cases[] = {
        { 1, { "M" } },
        { 2, { "L", "R" } },
        { 3, { "L", "R", "C", "LFE", "Lss", "Rss", "Lrs", "Rrs", "Ltf", "Rtf", "Ltr", "Rtr" } },
        { 6, { "L", "R", "C", "LFE", "Ls", "Rs" } },
        { 8, { "L", "R", "C", "LFE", "Lss", "Rss", "Lrs", "Rrs" } },
        { 10, { "L", "R", "C", "LFE", "Lss", "Rss", "Lrs", "Rrs", "Ltm", "Rtm" } },
        { 12, { "L", "R", "C", "LFE", "Lss", "Rss", "Lrs", "Rrs", "Ltf", "Rtf", "Ltr", "Rtr" } },
    };
    for (const auto& c : cases)
    {
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(vmui::channelName(c.channels, static_cast<int>(i)), c.names[i]) << c.channels << " #" << i;
        // The table's length bounds the index, not the channel count: with 3 channels, index 11
        // still has a name and 12 is the first without.
        EXPECT_EQ(vmui::channelName(c.channels, static_cast<int>(c.names.size())), "") << c.channels;
        EXPECT_EQ(vmui::channelName(c.channels, -1), "") << c.channels;
    }
}

TEST(MeterTexts, MaxCaptionNamesTheLoudestChannelOrSaysCh)
{
    EXPECT_EQ(vmui::maxChannelCaption(6, 3), "MAX LFE");
    EXPECT_EQ(vmui::maxChannelCaption(12, 11), "MAX Rtr");
    // An index of -1 stands for no loudest channel.
    EXPECT_EQ(vmui::maxChannelCaption(6, -1), "MAX CH");
    EXPECT_EQ(vmui::maxChannelCaption(6, 6), "MAX CH"); // past the 5.1 table
}

// Stereo shows each channel; one channel, or the loudest of a bed, gets one bar.
TEST(MeterTexts, PeakBarsShowEachStereoChannelOrTheOneChannelOrTheLoudestOfABed)
{
    vmui::MeterView view;
    // The input and output values all differ, so a bar reading the wrong field shows up. The
    // output hold and the output maximum keep their defaults, which is where the expected -140 and
    // "MAX CH" come from.
    view.peakInDb = { -6.0f, -9.0f };
    view.peakInHold = { -5.0f, -8.0f };
    view.peakOutDb = { -7.0f, -10.0f };
    view.maxInDb = -3.0f;
    view.maxInHold = -2.0f;
    view.maxInChannel = 3;

    const struct
    {
        int channels;
        bool input;
        int count;
        size_t bar;
        const char* caption;
        float level, hold;
    } cases[] = {
        { 2, true, 2, 0, "L", -6.0f, -5.0f },      { 2, true, 2, 1, "R", -9.0f, -8.0f },
        { 2, false, 2, 1, "R", -10.0f, -140.0f }, { 1, true, 1, 0, "M", -6.0f, -5.0f },
        { 1, false, 1, 0, "M", -7.0f, -140.0f },  { 6, true, 1, 0, "MAX LFE", -3.0f, -2.0f },
        { 12, false, 1, 0, "MAX CH", -140.0f, -140.0f },
    };
    for (const auto& c : cases)
    {
        view.channelCount = c.channels;
        const auto bars = vmui::peakBars(view, c.input);
        // Stops the test on a wrong count, before a bar outside it is read.
        ASSERT_EQ(bars.count, c.count) << c.channels;
        EXPECT_EQ(bars.bars[c.bar].caption, c.caption) << c.channels;
        EXPECT_EQ(bars.bars[c.bar].levelDb, c.level) << c.channels << " " << c.caption;
        EXPECT_EQ(bars.bars[c.bar].holdDb, c.hold) << c.channels << " " << c.caption;
    }
}

TEST(MeterTexts, ScaleFractionsClampAndNeverPoisonTheBar)
{
    // Linear from -60 to 0 dB: -30 gives (-30 + 60) / 60 = 0.5. Infinities clamp to the ends and
    // NaN gives an empty bar.
    const std::pair<float, float> peak[] = { { -60.0f, 0.0f }, { -140.0f, 0.0f }, { -30.0f, 0.5f },
                                             { 0.0f, 1.0f },   { 6.0f, 1.0f },    { -inf, 0.0f },
                                             { inf, 1.0f },    { nan, 0.0f } };
    for (const auto& [db, fraction] : peak)
        EXPECT_FLOAT_EQ(vmui::peakFraction(db), fraction) << db;

    // This scale spans -36 to 0, so -14 lies at (-14 + 36) / 36.
    EXPECT_FLOAT_EQ(vmui::loudnessFraction(-14.0f), 22.0f / 36.0f);
    EXPECT_FLOAT_EQ(vmui::loudnessFraction(-18.0f), 0.5f);
    EXPECT_FLOAT_EQ(vmui::loudnessFraction(-120.0f), 0.0f);
    EXPECT_FLOAT_EQ(vmui::loudnessFraction(nan), 0.0f);
}

TEST(MeterTexts, TargetLineIsTheStreamingLevelUpToStereoAndTheBedLevelBeyond)
{
    EXPECT_EQ(vmui::targetLoudnessFor(1), -14.0f);
    EXPECT_EQ(vmui::targetLoudnessFor(2), -14.0f);
    EXPECT_EQ(vmui::targetLoudnessFor(3), -18.0f);
    EXPECT_EQ(vmui::targetLoudnessFor(12), -18.0f);
}

} // namespace
} // namespace keldra::test
