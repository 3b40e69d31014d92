/*
 * Tests what happens to the parameters when a factory preset is applied, when a control is edited
 * afterwards and when the channel layout changes. A new preset choice is applied by a deferred
 * hand-over or by timerCallback, whichever runs first, and the tests trigger both by hand to fix
 * their order. A tick also compares controls with the chosen preset and switches to Custom when
 * one has moved too far. It moves the auto level target with the layout as well, until a saved
 * state is restored. Tests that need a processor build their own.
 */
#include "StateTestSupport.h"

#include "dsp/FactoryPresets.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace keldra::test
{

namespace
{
// Indices into the preset choice. Custom follows the twelve factory presets, 0 to 11, and has no
// record of its own.
constexpr int classical = 8;
constexpr int custom = 12;

// The preset table as the host must see it after a preset is applied on a
// stereo layout: plain numbers, "on"/"off", or the choice item shown.
struct PresetRow
{
    const char* id;
    // One cell per factory preset, in the order of presetNames. Numbers carry no unit, since
    // std::stof reads them. For a choice the cell is the item's text, so 4 on deqCrest is a name
    // and not an index.
    const char* values[12];
};

// Covers 44 of the 49 parameters, and untouchedByPresets names the other five. A new parameter
// belongs in one of the two lists, or the table test does not check it.
const PresetRow presetTable[] = {
    { "deClip", { "off", "off", "off", "off", "off", "off", "off", "off", "on", "off", "off", "off" } },
    { "deqOn", { "on", "on", "off", "on", "on", "on", "on", "on", "on", "on", "off", "on" } },
    { "deqFreq", { "250", "250", "250", "320", "600", "250", "250", "220", "200", "300", "250", "200" } },
    { "deqRange", { "x10", "x10", "x10", "x10", "x0.1", "x10", "x10", "x1", "x10", "x10", "x10", "x0.1" } },
    { "deqQ", { "1.2", "1.2", "1.2", "1.6", "0.8", "1", "1", "1", "1.2", "1.4", "1.2", "1" } },
    { "deqGain", { "-1.5", "-1.5", "-1.5", "-2.5", "3", "-2", "-1.5", "-1", "-0.8", "-2", "-1.5", "-1" } },
    { "deqMode", { "ABOVE", "ABOVE", "ABOVE", "ABOVE", "BELOW", "THRU", "ABOVE", "ABOVE", "ABOVE", "ABOVE", "ABOVE", "ABOVE" } },
    { "deqTune", { "off", "off", "off", "off", "off", "off", "off", "off", "off", "off", "off", "off" } },
    { "deqPost", { "off", "off", "off", "off", "off", "off", "on", "off", "off", "on", "off", "off" } },
    { "deqCrest", { "4", "4", "4", "5 RMS", "5 RMS", "4", "4", "5 RMS", "5 RMS", "2", "4", "5 RMS" } },
    { "deqThreshold", { "-18", "-20", "-18", "-22", "-24", "-18", "-18", "-20", "-16", "-22", "-18", "-20" } },
    { "deqKnee", { "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0" } },
    { "deqAttack", { "5", "5", "5", "3", "10", "4", "6", "10", "15", "1", "5", "8" } },
    { "deqRelease", { "400", "350", "400", "250", "600", "300", "450", "600", "900", "150", "400", "500" } },
    { "deqAutoRelease", { "0", "0", "0", "0", "0", "0", "4", "0", "0", "0", "0", "6" } },
    { "deqDbMax", { "8", "6", "8", "8", "6", "6", "4", "3", "2", "5", "8", "3" } },
    { "alOn", { "off", "off", "off", "off", "off", "off", "off", "off", "off", "off", "off", "off" } },
    { "alTarget", { "-14", "-14", "-14", "-14", "-14", "-14", "-14", "-14", "-14", "-14", "-14", "-14" } },
    { "alRange", { "3", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3", "3" } },
    { "compOn", { "on", "on", "off", "on", "on", "on", "on", "on", "off", "on", "off", "on" } },
    { "compThreshold", { "-18", "-18", "-18", "-22", "-16", "-20", "-16", "-14", "-18", "-18", "-18", "-20" } },
    { "compRatio", { "1.5", "1.5", "1.5", "2.5", "2", "4", "1.4", "1.3", "1.5", "2", "1.5", "1.4" } },
    { "compKnee", { "6", "6", "6", "4", "8", "3", "8", "10", "6", "4", "6", "8" } },
    { "compCrest", { "3", "3", "3", "5", "4", "4", "3", "6 RMS", "3", "2", "3", "4" } },
    { "compAttack", { "12", "12", "12", "8", "20", "5", "15", "20", "12", "6", "12", "18" } },
    { "compRelease", { "400", "400", "400", "250", "500", "200", "500", "600", "400", "200", "400", "550" } },
    { "compLtInt", { "20", "20", "20", "60", "30", "40", "30", "30", "20", "30", "20", "40" } },
    { "compEnv", { "30", "30", "30", "50", "80", "20", "40", "60", "30", "30", "30", "50" } },
    { "compScHpf", { "90 Hz", "90 Hz", "90 Hz", "120 Hz", "120 Hz", "60 Hz", "90 Hz", "120 Hz", "90 Hz", "120 Hz", "90 Hz", "90 Hz" } },
    { "compFill", { "-18", "-18", "-18", "-12", "-20", "-15", "-22", "-24", "-18", "-20", "-18", "-22" } },
    { "compAutogain", { "on", "on", "on", "on", "on", "on", "on", "on", "on", "on", "on", "on" } },
    { "compGain", { "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0" } },
    { "compStereoLink", { "100", "100", "100", "100", "100", "100", "100", "100", "100", "100", "100", "100" } },
    { "limOn", { "on", "on", "on", "on", "on", "on", "on", "on", "on", "on", "on", "on" } },
    { "limThreshold", { "0", "0", "0", "-1", "-1", "-1", "-0.5", "-0.5", "-0.3", "-0.5", "0", "-0.5" } },
    { "limVernier", { "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0" } },
    { "limCeiling", { "-1", "-1", "-1", "-0.3", "-1", "-0.5", "-1", "-1", "-1", "-1", "-1", "-1" } },
    { "limAttack", { "0.3", "0.3", "0.2", "0.2", "2", "0.2", "0.5", "0.5", "0.5", "0.3", "0.15", "0.4" } },
    { "limLfAttack", { "20", "25", "20", "40", "70", "20", "30", "60", "50", "30", "15", "40" } },
    { "limRelease", { "150", "200", "300", "180", "600", "150", "250", "400", "500", "180", "120", "300" } },
    { "limDynRelease", { "25", "25", "50", "60", "70", "40", "30", "50", "40", "30", "20", "35" } },
    { "limOutput", { "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0" } },
    { "limTruePeak", { "2x", "2x", "2x", "2x", "2x", "2x", "2x", "2x", "4x", "2x", "4x", "4x" } },
    { "limSafeClip", { "on", "on", "on", "on", "on", "on", "on", "on", "on", "on", "on", "on" } },
};

const char* const presetNames[12] = { "Default",        "Mastering Glue", "Transparent Peak", "Loud Master",
                                      "Bass Safe",      "Dense Bus",      "Mastering Silk",   "Acoustic",
                                      "Classical",      "Vocal",          "Brickwall Clear",  "Immersive Bus" };

// Parameters a preset never touches.
const char* const untouchedByPresets[] = { "preset", "bypass", "deltaListen", "autoHandoff", "levelMatch" };

// Empty if the parameter shows the table's cell.
std::string mismatch(VelmoraKeldraProcessor& processor, const char* id, const std::string& cell)
{
    auto& parameter = parameterOf(processor, id);
    // On a mismatch the result is what the parameter really holds, so the failed comparison with
    // an empty string prints it. Booleans and choices are handled first because their cells can be
    // words, on which std::stof throws.
    if (auto* flag = dynamic_cast<juce::AudioParameterBool*>(&parameter))
        return flag->get() == (cell == "on") ? std::string() : std::string(flag->get() ? "on" : "off");
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(&parameter))
        return choice->getCurrentChoiceName() == juce::String(cell) ? std::string()
                                                                    : choice->getCurrentChoiceName().toStdString();
    // The tolerance absorbs the trip through the normalised value and stays far below 0.01, the
    // finest interval among the parameters.
    const float value = plainValue(processor, id);
    return std::abs(value - std::stof(cell)) <= 1.0e-4f ? std::string() : std::to_string(value);
}

// This moves the preset parameter too: 0 puts it on Default and 1 on Custom.
void setAllNormalised(VelmoraKeldraProcessor& processor, float normalised)
{
    for (auto* parameter : hostParameters(processor))
        parameter->setValueNotifyingHost(normalised);
}
} // namespace

// Two starting points, everything at the bottom and everything at the top of
// its range, so that every value in the table must really have been written.
TEST(FactoryPresets, ApplyingEachPresetWritesTheTableAndNothingElse)
{
    ASSERT_EQ(std::size(presetTable), 44u);
    for (int preset = 0; preset < 12; ++preset)
        for (const float start : { 0.0f, 1.0f })
        {
            SCOPED_TRACE(std::string(presetNames[preset]) + (start > 0.5f ? " from the top" : " from the bottom"));
            auto processor = makeProcessor(juce::AudioChannelSet::stereo());
            // A cell that equals the starting value proves nothing. limOn is on in all twelve
            // presets, so only the start from the bottom shows that it was written; deqTune is off
            // in all of them and needs the start from the top.
            setAllNormalised(*processor, start);

            processor->applyFactoryPreset(preset);

            for (const auto& row : presetTable)
                EXPECT_EQ(mismatch(*processor, row.id, row.values[preset]), "")
                    << row.id << " should be " << row.values[preset];
            // Compared exactly and in normalised form, because nothing may have written these
            // since the starting value was set.
            for (const char* id : untouchedByPresets)
                EXPECT_EQ(parameterOf(*processor, id).getValue(), start) << id;
        }
}

// An index without a record yields the very object of index 0, which is why addresses are
// compared. That includes 12, so code that applies a choice has to treat Custom apart or it would
// write the Default values.
TEST(FactoryPresets, RecordsCarryTheirNamesAndUnknownIndicesGiveTheDefault)
{
    for (int preset = 0; preset < 12; ++preset)
        EXPECT_STREQ(vmkd::factoryPreset(preset).name, presetNames[preset]);
    for (const int unknown : { -1, 12, 13, 1000 })
        EXPECT_EQ(&vmkd::factoryPreset(unknown), &vmkd::factoryPreset(0)) << unknown;
    EXPECT_EQ(keldra::presetChoices()[custom], "Custom");
}

// Relies on the setter staying silent when a value is already in place. On a fresh processor, a
// change event therefore means that a parameter default and the Default preset differ.
TEST(FactoryPresets, DefaultPresetEqualsTheParameterDefaults)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    HostEventCounter events(*processor);

    processor->applyFactoryPreset(0);

    EXPECT_TRUE(events.changedParameters.empty()) << events.changedParameters.size() << " parameters moved";
}

TEST(FactoryPresets, AutoLevelTargetFollowsTheInputChannelCount)
{
    const struct
    {
        int channels;
        float target;
    } cases[] = { { 1, -14.0f }, { 2, -14.0f }, { 3, -18.0f }, { 6, -18.0f }, { 12, -18.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.channels);
        auto processor = makeProcessor(layoutForChannels(c.channels));
        // -11 is neither of the two targets, so each case needs a real write. Without this line
        // the mono and stereo cases would start at the default of -14 and pass even if the preset
        // skipped the target.
        setParameter(*processor, "alTarget", -11.0f);

        processor->applyFactoryPreset(4); // "Bass Safe"

        EXPECT_FLOAT_EQ(plainValue(*processor, "alTarget"), c.target);
    }
}

// The switch points lie halfway between the choices 0, 60, 90 and 120 Hz, at 30, 75 and 105. A
// value exactly there takes the lower choice, so 75 gives index 1 and 76 gives index 2. Values
// beyond either end take the end choice.
TEST(FactoryPresets, SideChainFrequencyMapsToTheNearestChoiceWithTiesDown)
{
    const struct
    {
        float hz;
        int index;
    } cases[] = { { -20, 0 }, { 0, 0 }, { 29, 0 }, { 30, 0 }, { 31, 1 }, { 60, 1 },  { 75, 1 },
                  { 76, 2 },  { 90, 2 }, { 105, 2 }, { 106, 3 }, { 120, 3 }, { 500, 3 } };
    for (const auto& c : cases)
        EXPECT_EQ(vmkd::scHpfIndexForFrequency(c.hz), c.index) << c.hz << " Hz";
}

// Requests are in plain units, and a choice is clamped like a number: index 7 on compScHpf becomes
// 3, the 120 Hz item.
TEST(ParameterSetter, ClampsIntoRangeAndSkipsUnknownIds)
{
    const struct
    {
        const char* id;
        float requested, expected;
    } cases[] = { { "deqFreq", 5000.0f, 2000.0f }, { "deqFreq", -5.0f, 200.0f },   { "limCeiling", 0.0f, -0.1f },
                  { "compScHpf", 7.0f, 3.0f },     { "compRatio", 3.0f, 3.0f },     { "alTarget", -1.0e30f, -20.0f } };
    for (const auto& c : cases)
    {
        auto processor = makeProcessor(juce::AudioChannelSet::stereo());
        processor->setParameterValue(c.id, c.requested);
        // Near 2000, neighbouring floats are more than 1e-4 apart, so this tolerance demands the
        // exact range end there. It leaves room for rounding only at smaller values such as 3.
        EXPECT_NEAR(plainValue(*processor, c.id), c.expected, 1.0e-5f) << c.id << " <- " << c.requested;
    }

    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    const auto before = normalisedValues(*processor);
    processor->setParameterValue("noSuchParameter", 1.0f);
    EXPECT_EQ(normalisedValues(*processor), before);
}

// Other tests depend on the silent repeat, as they count events after the values are already in
// place. Opening a gesture is left to the caller; the layout rule below brackets its own write in
// one.
TEST(ParameterSetter, WritesOnlyRealChangesAndOpensNoGesture)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    HostEventCounter events(*processor);

    processor->setParameterValue("deqFreq", 250.0f); // already the value
    EXPECT_TRUE(events.changedParameters.empty());

    processor->setParameterValue("deqFreq", 400.0f);
    EXPECT_EQ(events.changedParameters.size(), 1u);
    EXPECT_TRUE(events.gestureBegins.empty());
    EXPECT_TRUE(events.gestureEnds.empty());
}

// After "Classical" has been chosen and the watch has seen it once, one edit
// and one tick decide whether the choice stays or turns into "Custom".
TEST(PresetWatch, SwitchesToCustomOnlyWhenACoveredControlLeavesItsTolerance)
{
    // The number pairs bracket a tolerance: 1.51 is 0.01 from Classical's 1.5 and stays, 1.55 is
    // 0.05 away and switches. The rows from deqTune to alRange are written by a preset but not
    // compared, so they can be edited without losing the preset's name.
    const struct
    {
        const char* id;
        float value; // Classical holds the value before the edit in brackets
        bool staysClassical;
    } cases[] = {
        { "compRatio", 1.51f, true },   // (1.5) within 0.02
        { "compRatio", 1.55f, false },
        { "deqFreq", 201.0f, true },    // (200) within 1.5 Hz
        { "deqFreq", 202.0f, false },
        { "limLfAttack", 50.5f, true }, // (50 %) 0.005 as a fraction, within 0.0051
        { "limLfAttack", 51.0f, false },
        { "compScHpf", 1.0f, false },   // (90 Hz) must be equal
        { "compOn", 1.0f, false },      // (off)
        { "bypass", 1.0f, true },       // never compared
        { "deltaListen", 1.0f, true },
        { "autoHandoff", 1.0f, true },
        { "levelMatch", 1.0f, true },
        { "deqTune", 1.0f, true },
        { "deqPost", 1.0f, true },
        { "alOn", 1.0f, true },
        { "alTarget", -9.0f, true },
        { "alRange", 6.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " = " + std::to_string(c.value));
        // A new processor for each case, because a switch to Custom would otherwise carry over
        // into the next one.
        auto processor = makeProcessor(juce::AudioChannelSet::stereo());
        choosePreset(*processor, classical);
        processor->timerCallback();
        // Classical has to survive a tick without an edit first, or a later Custom would not show
        // that the edit caused it.
        ASSERT_EQ(presetIndex(*processor), classical);

        setParameter(*processor, c.id, c.value);
        processor->timerCallback();

        EXPECT_EQ(presetIndex(*processor), c.staysClassical ? classical : custom);
    }
}

TEST(PresetWatch, CustomChangesNothingAndChoosingThePresetAgainRestoresIt)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    choosePreset(*processor, classical);
    // The reference for the rest of the test. The vectors are compared exactly, so a restored
    // control may not differ even by rounding.
    const auto classicalValues = normalisedValues(*processor);

    // Choosing "Custom" by hand leaves every control where it is.
    choosePreset(*processor, custom);
    // The tick must not apply Custom as if it were a preset. Its index yields the Default record,
    // which would, for example, turn compOn from off to on.
    processor->timerCallback();
    auto afterCustom = normalisedValues(*processor);
    // Index 0 holds only while preset stays first in the parameter order.
    afterCustom[0] = classicalValues[0]; // "preset" itself
    EXPECT_EQ(afterCustom, classicalValues);

    // An edit turns the choice into "Custom" by itself; the hand-over of that change applies nothing.
    choosePreset(*processor, classical);
    processor->timerCallback();
    setParameter(*processor, "deqGain", 4.0f);
    processor->timerCallback();
    ASSERT_EQ(presetIndex(*processor), custom);
    // Runs a pending hand-over at once instead of waiting for the message loop. If it applied a
    // record for Custom, deqGain would leave 4 for the Default preset's -1.5.
    processor->handleUpdateNowIfNeeded();
    EXPECT_FLOAT_EQ(plainValue(*processor, "deqGain"), 4.0f);

    choosePreset(*processor, classical);
    // Choosing Classical has to bring deqGain back from 4 to -0.8, and this tick must then find no
    // difference that would switch to Custom again.
    processor->timerCallback();
    EXPECT_EQ(normalisedValues(*processor), classicalValues);
}

// If the timer runs before the hand-over, it applies the choice itself; the
// hand-over then finds everything in place and writes nothing.
TEST(PresetWatch, TimerAppliesAChoiceTheHandOverHasNotYetRun)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    // No hand-over is run here, so the tick meets a new choice while compRatio is still at its
    // default of 1.5. It has to apply the preset before comparing, or the distance to Loud
    // Master's 2.5 would look like an edit and give Custom.
    setParameter(*processor, "preset", 3.0f); // "Loud Master"

    processor->timerCallback();
    EXPECT_FLOAT_EQ(plainValue(*processor, "compRatio"), 2.5f);

    // Created after the tick, so the tick's own writes are not counted and an event can only come
    // from the hand-over.
    HostEventCounter events(*processor);
    processor->handleUpdateNowIfNeeded();
    EXPECT_TRUE(events.changedParameters.empty());
    EXPECT_EQ(presetIndex(*processor), 3);
}

// The stereo target of -14 is also the parameter default, so the rule has nothing to write. An
// event here would show the host a change the user never made.
TEST(AutoLevelLayoutRule, FreshStereoInstanceMovesNothingOnItsFirstTick)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    HostEventCounter events(*processor);

    processor->timerCallback();

    EXPECT_TRUE(events.changedParameters.empty());
    EXPECT_EQ(presetIndex(*processor), 0);
}

TEST(AutoLevelLayoutRule, TargetFollowsLayoutChangesInsideOneGesture)
{
    // Six channels call for -18 while the parameter starts at -14, so the first tick has one write
    // to make.
    auto processor = makeProcessor(layoutForChannels(6));
    const int target = parameterOf(*processor, "alTarget").getParameterIndex();
    {
        HostEventCounter events(*processor);
        processor->timerCallback();

        EXPECT_FLOAT_EQ(plainValue(*processor, "alTarget"), -18.0f);
        // Whole vectors are compared, so these three checks also rule out a second gesture, a
        // repeated write and a change to another parameter.
        EXPECT_EQ(events.gestureBegins, std::vector<int> { target });
        EXPECT_EQ(events.gestureEnds, std::vector<int> { target });
        EXPECT_EQ(events.changedParameters, std::vector<int> { target });
        EXPECT_EQ(presetIndex(*processor), 0); // the layout target is not compared by the watch
    }

    processor->timerCallback(); // no layout change, nothing to do
    // The rule works in both directions while no state has been restored: going back to two
    // channels brings -14 again.
    changeLayout(*processor, juce::AudioChannelSet::stereo());
    processor->timerCallback();
    EXPECT_FLOAT_EQ(plainValue(*processor, "alTarget"), -14.0f);
}

TEST(AutoLevelLayoutRule, RestoredStateStopsTheTargetFollowingTheLayout)
{
    auto source = makeProcessor(juce::AudioChannelSet::stereo()); // saves its target of -14
    const auto saved = saveState(*source);

    auto processor = makeProcessor(layoutForChannels(6));
    processor->timerCallback();
    // Shows that the rule is active before the restore, so the -14 further down must come from the
    // saved state.
    ASSERT_FLOAT_EQ(plainValue(*processor, "alTarget"), -18.0f);

    // The restored -14 has to survive the next tick, although six channels would otherwise call
    // for -18.
    restoreState(*processor, saved);
    processor->timerCallback();
    EXPECT_FLOAT_EQ(plainValue(*processor, "alTarget"), -14.0f);

    // Eight channels would normally move the target to -18. After a restore even a real layout
    // change leaves the saved value alone.
    changeLayout(*processor, layoutForChannels(8));
    processor->timerCallback();
    EXPECT_FLOAT_EQ(plainValue(*processor, "alTarget"), -14.0f);
}

} // namespace keldra::test
