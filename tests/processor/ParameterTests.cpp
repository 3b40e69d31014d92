/*
 * Checks the processor's host-visible parameters against a table written by hand, then checks how
 * raw values turn into the text and numbers that other code uses. The first tests walk the table
 * and compare position, identity, type, range, taper, default and text. The later ones use short
 * case lists: text in both directions through the normalised 0 to 1 value, and the snapshot from
 * readParameters, which turns indices and percentages into working units. googletest builds a new
 * fixture for each test, so a write in one does not reach the next.
 */
#include "ProcessorHarness.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace keldra::test
{

namespace
{
// Selects the JUCE class that the definition test expects. The range alone cannot tell them apart,
// since a boolean and a two-item choice would both run from 0 to 1 in steps of 1.
enum class Kind
{
    floating,
    choice,
    boolean
};

// The host-visible parameter set as the host must see it, written out
// independently of the production table.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    Kind kind;
    // Plain units, not the normalised 0 to 1. For a choice these are item indices, so the maximum
    // is the item count minus one: thirteen presets give 12.
    float minimum, maximum, interval;
    // Centre is the plain value at half travel, and 0 turns the mid-travel check off. Skew follows
    // as ln 0.5 / ln((centre - minimum) / (maximum - minimum)). For deqFreq, (632 - 200) / 1800 =
    // 0.24, and ln 0.5 / ln 0.24 is about 0.4857.
    float centre, skew; // skew 1 for a linear range
    // A choice holds the index of its default item here: 2 on deqRange is the item x10.
    float defaultValue;
    const char* defaultText;
};

// Adding, removing or moving a parameter needs the same edit here at the same position. The
// defaults also appear as the first preset column in PresetTests.cpp, and a test there requires
// the two to agree.
const ExpectedParameter expectedParameters[] = {
    { "preset", "Preset", Kind::choice, 0, 12, 1, 0, 1, 0, "Default" },
    { "deqOn", "Dynamic EQ On", Kind::boolean, 0, 1, 1, 0, 1, 1, "On" },
    { "deqFreq", "DEQ Frequency", Kind::floating, 200, 2000, 1, 632, 0.485697716f, 250, "250 Hz" },
    { "deqRange", "DEQ Range", Kind::choice, 0, 2, 1, 0, 1, 2, "x10" },
    { "deqQ", "DEQ Q", Kind::floating, 0.4f, 8, 0.01f, 1.6f, 0.375521272f, 1.2f, "1.20" },
    { "deqGain", "DEQ Gain Change", Kind::floating, -12, 12, 0.1f, 0, 1, -1.5f, "-1.5 dB" },
    { "deqMode", "DEQ Mode", Kind::choice, 0, 3, 1, 0, 1, 0, "ABOVE" },
    { "deqTune", "DEQ Tune", Kind::boolean, 0, 1, 1, 0, 1, 0, "Off" },
    { "deqPost", "DEQ Post Filter", Kind::boolean, 0, 1, 1, 0, 1, 0, "Off" },
    { "deqCrest", "DEQ Crest", Kind::choice, 0, 5, 1, 0, 1, 3, "4" },
    { "deqThreshold", "DEQ Threshold", Kind::floating, -30, 20, 0.1f, 0, 1, -18, "-18.0 dB" },
    { "deqKnee", "DEQ Knee", Kind::floating, 0, 12, 0.1f, 0, 1, 0, "0.0 dB" },
    { "deqAttack", "DEQ Attack", Kind::floating, 0.2f, 20, 0.01f, 3, 0.354358405f, 5, "5.00 ms" },
    { "deqRelease", "DEQ Static Release", Kind::floating, 50, 3000, 1, 400, 0.325172782f, 400, "400 ms" },
    { "deqAutoRelease", "DEQ Auto Release", Kind::floating, 0, 15, 0.1f, 0, 1, 0, "OFF" },
    { "deqDbMax", "DEQ dB-Max", Kind::floating, 2, 15, 0.1f, 0, 1, 8, "8.0 dB" },
    { "compOn", "Compressor On", Kind::boolean, 0, 1, 1, 0, 1, 1, "On" },
    { "compThreshold", "Comp Threshold", Kind::floating, -24, 18, 0.1f, 0, 1, -18, "-18.0 dB" },
    { "compRatio", "Comp Ratio", Kind::floating, 1, 20, 0.01f, 2.5f, 0.273002893f, 1.5f, "1.50 :1" },
    { "compKnee", "Comp Knee", Kind::floating, 0, 12, 0.1f, 0, 1, 6, "6.0 dB" },
    { "compCrest", "Comp Crest", Kind::choice, 0, 5, 1, 0, 1, 2, "3" },
    { "compAttack", "Comp Attack", Kind::floating, 0.05f, 30, 0.01f, 3, 0.299063712f, 12, "12.00 ms" },
    { "compRelease", "Comp Release", Kind::floating, 50, 2000, 1, 350, 0.370310068f, 400, "400 ms" },
    { "compLtInt", "Comp LT-INT", Kind::floating, 0, 100, 0.5f, 0, 1, 20, "20 %" },
    { "compEnv", "Comp ENV", Kind::floating, 0, 100, 0.5f, 0, 1, 30, "30 %" },
    { "compScHpf", "Comp Sidechain HPF", Kind::choice, 0, 3, 1, 0, 1, 2, "90 Hz" },
    { "compFill", "Comp FILL", Kind::floating, -31, -4, 0.5f, 0, 1, -18, "-18.0 dB" },
    { "compAutogain", "Comp Autogain", Kind::boolean, 0, 1, 1, 0, 1, 1, "On" },
    { "compGain", "Comp Gain", Kind::floating, -20, 20, 0.1f, 0, 1, 0, "0.0 dB" },
    { "compStereoLink", "Comp Stereo Link", Kind::floating, 0, 100, 1, 0, 1, 100, "100 %" },
    { "limOn", "Limiter On", Kind::boolean, 0, 1, 1, 0, 1, 1, "On" },
    { "limThreshold", "Lim Threshold", Kind::floating, -12, 6, 0.1f, 0, 1, 0, "0.0 dB" },
    { "limVernier", "Lim Vernier", Kind::floating, -2, 2, 0.05f, 0, 1, 0, "0.00 dB" },
    { "limCeiling", "Lim Ceiling", Kind::floating, -3, -0.1f, 0.01f, 0, 1, -1, "-1.00 dBFS" },
    { "limAttack", "Lim Static Attack", Kind::floating, 0.02f, 7, 0.01f, 0.7f, 0.297652692f, 0.3f, "0.30 ms" },
    { "limLfAttack", "Lim LF-Attack", Kind::floating, 0, 100, 0.5f, 0, 1, 20, "20 %" },
    { "limRelease", "Lim Static Release", Kind::floating, 50, 3000, 1, 400, 0.325172782f, 150, "150 ms" },
    { "limDynRelease", "Lim Dynamic Release", Kind::floating, 0, 100, 0.5f, 0, 1, 25, "25 %" },
    { "limOutput", "Lim Output", Kind::floating, -10, 10, 0.1f, 0, 1, 0, "0.0 dB" },
    { "limTruePeak", "Lim True Peak", Kind::choice, 0, 2, 1, 0, 1, 1, "2x" },
    { "limSafeClip", "Lim Safety Clip", Kind::boolean, 0, 1, 1, 0, 1, 1, "On" },
    { "alOn", "Auto Level On", Kind::boolean, 0, 1, 1, 0, 1, 0, "Off" },
    { "alTarget", "Auto Level Target", Kind::floating, -20, -8, 0.1f, 0, 1, -14, "-14.0 LUFS" },
    { "alRange", "Auto Level Range", Kind::floating, 0, 6, 0.1f, 0, 1, 3, "3.0 dB" },
    { "deClip", "De-Clipper", Kind::boolean, 0, 1, 1, 0, 1, 0, "Off" },
    { "bypass", "Internal Bypass", Kind::boolean, 0, 1, 1, 0, 1, 0, "Off" },
    { "deltaListen", "Delta Listen", Kind::boolean, 0, 1, 1, 0, 1, 0, "Off" },
    { "autoHandoff", "Auto-Handoff Trio", Kind::boolean, 0, 1, 1, 0, 1, 0, "Off" },
    { "levelMatch", "Level Match", Kind::boolean, 0, 1, 1, 0, 1, 0, "Off" },
};

class ParameterSetTest : public ::testing::Test
{
protected:
    // Stays at its defaults until a test writes to it, which the definition test relies on when it
    // reads the current text.
    std::unique_ptr<VelmoraKeldraProcessor> processor = makeProcessor(juce::AudioChannelSet::stereo());

    // Throws on an unknown ID, so a missing parameter fails the running test with its name instead
    // of dereferencing null.
    juce::RangedAudioParameter& parameter(const char* id)
    {
        auto* p = processor->getValueTreeState().getParameter(id);
        if (p == nullptr)
            throw std::runtime_error(std::string("missing parameter ") + id);
        return *p;
    }

    // Goes from plain value to 0..1 and from there to text. convertTo0to1 snaps to the range's
    // interval first, so a case should use a value on that grid. The 1024 is a length limit far
    // above the texts expected here.
    juce::String textAt(const char* id, float plainValue)
    {
        auto& p = parameter(id);
        return p.getText(p.convertTo0to1(plainValue), 1024);
    }
};
} // namespace

TEST_F(ParameterSetTest, HostSeesFortyNineParametersInTableOrder)
{
    const auto& hostParameters = processor->getParameters();
    // Has to end the test on a mismatch, because the loop reads the table with the host's index
    // and a longer host list would run past its end.
    ASSERT_EQ(hostParameters.size(), static_cast<int>(std::size(expectedParameters)));
    for (int i = 0; i < hostParameters.size(); ++i)
    {
        // The host list holds base-class pointers that offer no parameter ID, hence the cast.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(hostParameters[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), juce::String(expectedParameters[i].id)) << "position " << i;
        EXPECT_EQ(ranged->getVersionHint(), 1);
    }
}

TEST_F(ParameterSetTest, EveryParameterMatchesItsDefinition)
{
    for (const auto& e : expectedParameters)
    {
        SCOPED_TRACE(e.id);
        auto& p = parameter(e.id);
        EXPECT_EQ(p.getName(1024), juce::String(e.name));

        switch (e.kind)
        {
            case Kind::floating: EXPECT_NE(dynamic_cast<juce::AudioParameterFloat*>(&p), nullptr); break;
            case Kind::choice: EXPECT_NE(dynamic_cast<juce::AudioParameterChoice*>(&p), nullptr); break;
            case Kind::boolean: EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(&p), nullptr); break;
        }

        const auto& range = p.getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, e.minimum);
        EXPECT_FLOAT_EQ(range.end, e.maximum);
        EXPECT_FLOAT_EQ(range.interval, e.interval);
        // A symmetric skew would bend the range outwards from its middle, and the centre would no
        // longer sit at half travel.
        EXPECT_FALSE(range.symmetricSkew);
        EXPECT_NEAR(range.skew, e.skew, 1e-6);
        // The range's own conversion does not snap to the interval, so half travel can be held to
        // one part in 10,000 of the centre. Linear rows are left out because their 0 is a marker:
        // the real middle of deqThreshold is -5.
        if (e.centre != 0.0f)
        {
            EXPECT_NEAR(range.convertFrom0to1(0.5f), e.centre, e.centre * 1e-4f) << "mid-travel";
        }

        // getDefaultValue is normalised. The parameter's conversion back to plain units also snaps
        // to the interval, which removes rounding left by the skew.
        EXPECT_FLOAT_EQ(p.convertFrom0to1(p.getDefaultValue()), e.defaultValue);
        EXPECT_EQ(p.getCurrentValueAsText(), juce::String(e.defaultText));
    }
}

// The order matters because the snapshot and the raw values work with indices. The same index can
// also carry different names: 5 is AUTO on deqCrest but 6 RMS on compCrest.
TEST_F(ParameterSetTest, ChoiceItemsAreListedInIndexOrder)
{
    const struct
    {
        const char* id;
        juce::StringArray items;
    } cases[] = {
        { "deqRange", { "x0.1", "x1", "x10" } },
        { "deqMode", { "ABOVE", "BELOW", "THRU", "MAN" } },
        { "deqCrest", { "1 PK", "2", "3", "4", "5 RMS", "AUTO" } },
        { "compCrest", { "1 PK", "2", "3", "4", "5", "6 RMS" } },
        { "compScHpf", { "OFF", "60 Hz", "90 Hz", "120 Hz" } },
        { "limTruePeak", { "OFF", "2x", "4x" } },
        { "preset", { "Default", "Mastering Glue", "Transparent Peak", "Loud Master", "Bass Safe", "Dense Bus",
                      "Mastering Silk", "Acoustic", "Classical", "Vocal", "Brickwall Clear", "Immersive Bus",
                      "Custom" } },
    };
    for (const auto& c : cases)
    {
        auto* p = dynamic_cast<juce::AudioParameterChoice*>(&parameter(c.id));
        ASSERT_NE(p, nullptr) << c.id;
        EXPECT_EQ(p->choices, c.items) << c.id;
    }
}

// Several cases sit at the edge of a formatting rule. compLtInt drops the decimal of a whole
// number, 20 % against 20.5 %. compFill still reads OFF at -30.5, one step above its minimum, and
// shows a number at -30, while deqAutoRelease shows one at its first step, 0.1.
TEST_F(ParameterSetTest, ValueTextFollowsDecimalsLabelsAndOffRegions)
{
    const struct
    {
        const char* id;
        float value;
        const char* text;
    } cases[] = {
        { "deqFreq", 250.0f, "250 Hz" },       { "deqFreq", 2000.0f, "2000 Hz" },
        { "deqQ", 1.2f, "1.20" },              { "compRatio", 1.5f, "1.50 :1" },
        { "limCeiling", -1.0f, "-1.00 dBFS" }, { "alTarget", -14.0f, "-14.0 LUFS" },
        { "compLtInt", 20.5f, "20.5 %" },      { "compLtInt", 20.0f, "20 %" },
        { "compFill", -30.5f, "OFF" },         { "compFill", -31.0f, "OFF" },
        { "compFill", -30.0f, "-30.0 dB" },    { "deqAutoRelease", 0.0f, "OFF" },
        { "deqAutoRelease", 0.1f, "0.1 s" },   { "deqRelease", 1234.0f, "1234 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(textAt(c.id, c.value), juce::String(c.text)) << c.id << " at " << c.value;
}

// OFF gives the range minimum whatever its case or outer spaces, a unit after the number is
// optional, and a number outside the range is clamped: 3 typed into compFill gives its maximum of
// -4.
TEST_F(ParameterSetTest, TypedTextSetsWhatTheControlShows)
{
    const struct
    {
        const char* id;
        const char* typed;
        float expected;
    } cases[] = {
        { "compFill", "OFF", -31.0f },     { "compFill", "off", -31.0f },  { "compFill", " Off ", -31.0f },
        { "compFill", "-12.5 dB", -12.5f }, { "compFill", "-6", -6.0f },   { "compFill", "3", -4.0f },
        { "deqAutoRelease", "OFF", 0.0f }, { "deqAutoRelease", "2.5 s", 2.5f },
        { "deqFreq", "632 Hz", 632.0f },   { "limCeiling", "-0.3", -0.3f },
    };
    for (const auto& c : cases)
    {
        auto& p = parameter(c.id);
        const float normalised = p.getValueForText(c.typed);
        EXPECT_NEAR(p.convertFrom0to1(normalised), c.expected, 1e-4f) << c.id << " typed '" << c.typed << "'";
    }
}

// Crest choices come out one higher than their index, so 5 becomes 6, while limTruePeak and
// deqRange keep the bare index. Percentages become fractions: 25 turns into 0.25.
TEST_F(ParameterSetTest, SnapshotConvertsToWorkingUnits)
{
    setParameter(*processor, "deqCrest", 5.0f);       // AUTO
    setParameter(*processor, "compCrest", 5.0f);      // 6 RMS
    setParameter(*processor, "compStereoLink", 100.0f);
    setParameter(*processor, "limDynRelease", 25.0f);
    setParameter(*processor, "compLtInt", 60.0f);
    setParameter(*processor, "limTruePeak", 2.0f);
    setParameter(*processor, "deqRange", 0.0f);

    const auto s = processor->readParameters();
    EXPECT_EQ(s.deqCrest, 6);
    EXPECT_EQ(s.compCrest, 6);
    EXPECT_FLOAT_EQ(s.compStereoLink, 1.0f);
    EXPECT_FLOAT_EQ(s.limDynRelease, 0.25f);
    EXPECT_FLOAT_EQ(s.compLtInt, 0.6f);
    EXPECT_EQ(s.limTruePeak, 2);
    EXPECT_EQ(s.deqRange, 0);

    // Fixed fields no parameter sets.
    EXPECT_FLOAT_EQ(s.clipThreshold, 0.97f);
    EXPECT_FLOAT_EQ(s.flatTolerance, 0.002f);
    EXPECT_EQ(s.maxRepairRun, 120);
    EXPECT_FLOAT_EQ(s.alGate, -50.0f);
    EXPECT_FLOAT_EQ(s.alWindow, 2.5f);
}

// The mapping is also called directly because the parameter cannot hold index 7 or -2. Those land
// on the nearest end, 120 Hz and 0, where 0 stands for OFF.
TEST_F(ParameterSetTest, SideChainChoiceMapsToFrequency)
{
    const struct
    {
        int index;
        int hz;
    } cases[] = { { 0, 0 }, { 1, 60 }, { 2, 90 }, { 3, 120 }, { 7, 120 }, { -2, 0 } };
    for (const auto& c : cases)
        EXPECT_EQ(vmkd::scHpfFrequencyForIndex(c.index), c.hz) << c.index;

    setParameter(*processor, "compScHpf", 3.0f);
    EXPECT_EQ(processor->readParameters().compScHpfHz, 120);
    setParameter(*processor, "compScHpf", 0.0f);
    EXPECT_EQ(processor->readParameters().compScHpfHz, 0);
}

TEST_F(ParameterSetTest, BoolReadsOnOnlyAboveOneHalf)
{
    // The tree's raw value is what the snapshot reads; write it directly to
    // probe the threshold, which no host-facing bool can reach.
    auto* raw = processor->getValueTreeState().getRawParameterValue("deClip");
    ASSERT_NE(raw, nullptr);
    // Exactly 0.5 must read as off, so the comparison has to be strict; with >= this case would
    // fail.
    raw->store(0.5f);
    EXPECT_FALSE(processor->readParameters().deClip);
    raw->store(0.5001f);
    EXPECT_TRUE(processor->readParameters().deClip);
}

TEST_F(ParameterSetTest, SnapshotReadsAllocateNothing)
{
    // Must exist before the snapshot is taken and live until both counts are read.
    keldra::test::RealtimeGuard guard;
    const auto s = processor->readParameters();
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.locks(), 0u);
    // limOn defaults to on, so a snapshot left at zero would fail here.
    EXPECT_TRUE(s.limOn);
}

} // namespace keldra::test
