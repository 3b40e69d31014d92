/*
 * Checks how parameters map to the settings record by moving them one at a time and comparing
 * snapshots of the record's fields. Two hand-written tables drive this: one reads the fields by
 * name, the other says which field a parameter should reach and by what conversion. Snapshots are
 * plain vectors in the order of the field table, so an index means the same field in each of them.
 * A second test uses the same snapshots to compare three sources of default settings.
 */
#include "ProcessorHarness.h"

#include "dsp/FactoryPresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace keldra::test
{

namespace
{
// Every field of the settings record, by name, written out independently of
// the parameter table so that a row naming the wrong field shows.
struct Field
{
    const char* name;
    std::function<double(const vmkd::ChainSettings&)> read;
};

// The name and the reader come from the same token, so they cannot drift apart. The cast to double
// lets switches, indices and floats share one vector, and it widens a float without changing its
// value.
#define KELDRA_FIELD(member) Field { #member, [](const vmkd::ChainSettings& s) { return static_cast<double>(s.member); } }

// A field added to the record needs an entry here, or neither test will look at it. Some entries,
// such as clipThreshold and alGate, have no parameter in the table below; they are read so that a
// parameter moving them by mistake shows.
const std::vector<Field> everyField {
    KELDRA_FIELD(deClip), KELDRA_FIELD(clipThreshold), KELDRA_FIELD(flatTolerance), KELDRA_FIELD(maxRepairRun),
    KELDRA_FIELD(deqOn), KELDRA_FIELD(deqFreq), KELDRA_FIELD(deqRange), KELDRA_FIELD(deqQ), KELDRA_FIELD(deqGain),
    KELDRA_FIELD(deqMode), KELDRA_FIELD(deqTune), KELDRA_FIELD(deqPost), KELDRA_FIELD(deqCrest),
    KELDRA_FIELD(deqThreshold), KELDRA_FIELD(deqKnee), KELDRA_FIELD(deqAttack), KELDRA_FIELD(deqRelease),
    KELDRA_FIELD(deqAutoRelease), KELDRA_FIELD(deqDbMax), KELDRA_FIELD(alOn), KELDRA_FIELD(alTarget),
    KELDRA_FIELD(alRange), KELDRA_FIELD(alGate), KELDRA_FIELD(alWindow), KELDRA_FIELD(compOn),
    KELDRA_FIELD(compThreshold), KELDRA_FIELD(compRatio), KELDRA_FIELD(compKnee), KELDRA_FIELD(compCrest),
    KELDRA_FIELD(compAttack), KELDRA_FIELD(compRelease), KELDRA_FIELD(compLtInt), KELDRA_FIELD(compEnv),
    KELDRA_FIELD(compScHpfHz), KELDRA_FIELD(compFill), KELDRA_FIELD(compAutogain), KELDRA_FIELD(compGain),
    KELDRA_FIELD(compStereoLink), KELDRA_FIELD(limOn), KELDRA_FIELD(limThreshold), KELDRA_FIELD(limVernier),
    KELDRA_FIELD(limCeiling), KELDRA_FIELD(limAttack), KELDRA_FIELD(limLfAttack), KELDRA_FIELD(limRelease),
    KELDRA_FIELD(limDynRelease), KELDRA_FIELD(limOutput), KELDRA_FIELD(limTruePeak), KELDRA_FIELD(limSafeClip),
    KELDRA_FIELD(bypass), KELDRA_FIELD(deltaListen), KELDRA_FIELD(autoHandoff), KELDRA_FIELD(levelMatch),
};
#undef KELDRA_FIELD

// How a parameter value turns into its field.
enum class Unit
{
    onOff,   // 1 above 0.5
    same,    // the value itself
    index,   // the choice index
    crest,   // the choice index plus one
    percent, // a fraction
    hertz,   // the side-chain choice as its frequency
    none     // no field at all
};

struct Expected
{
    const char* parameter;
    // Null when the parameter has no field; the test then expects the whole snapshot to stay as it
    // was.
    const char* field;
    Unit unit;
};

// The field usually shares the parameter's name, but not always: compScHpf ends up in compScHpfHz.
const Expected expectedFields[] = {
    { "preset", nullptr, Unit::none },
    { "deqOn", "deqOn", Unit::onOff },
    { "deqFreq", "deqFreq", Unit::same },
    { "deqRange", "deqRange", Unit::index },
    { "deqQ", "deqQ", Unit::same },
    { "deqGain", "deqGain", Unit::same },
    { "deqMode", "deqMode", Unit::index },
    { "deqTune", "deqTune", Unit::onOff },
    { "deqPost", "deqPost", Unit::onOff },
    { "deqCrest", "deqCrest", Unit::crest },
    { "deqThreshold", "deqThreshold", Unit::same },
    { "deqKnee", "deqKnee", Unit::same },
    { "deqAttack", "deqAttack", Unit::same },
    { "deqRelease", "deqRelease", Unit::same },
    { "deqAutoRelease", "deqAutoRelease", Unit::same },
    { "deqDbMax", "deqDbMax", Unit::same },
    { "compOn", "compOn", Unit::onOff },
    { "compThreshold", "compThreshold", Unit::same },
    { "compRatio", "compRatio", Unit::same },
    { "compKnee", "compKnee", Unit::same },
    { "compCrest", "compCrest", Unit::crest },
    { "compAttack", "compAttack", Unit::same },
    { "compRelease", "compRelease", Unit::same },
    { "compLtInt", "compLtInt", Unit::percent },
    { "compEnv", "compEnv", Unit::percent },
    { "compScHpf", "compScHpfHz", Unit::hertz },
    { "compFill", "compFill", Unit::same },
    { "compAutogain", "compAutogain", Unit::onOff },
    { "compGain", "compGain", Unit::same },
    { "compStereoLink", "compStereoLink", Unit::percent },
    { "limOn", "limOn", Unit::onOff },
    { "limThreshold", "limThreshold", Unit::same },
    { "limVernier", "limVernier", Unit::same },
    { "limCeiling", "limCeiling", Unit::same },
    { "limAttack", "limAttack", Unit::same },
    { "limLfAttack", "limLfAttack", Unit::percent },
    { "limRelease", "limRelease", Unit::same },
    { "limDynRelease", "limDynRelease", Unit::percent },
    { "limOutput", "limOutput", Unit::same },
    { "limTruePeak", "limTruePeak", Unit::index },
    { "limSafeClip", "limSafeClip", Unit::onOff },
    { "alOn", "alOn", Unit::onOff },
    { "alTarget", "alTarget", Unit::same },
    { "alRange", "alRange", Unit::same },
    { "deClip", "deClip", Unit::onOff },
    { "bypass", "bypass", Unit::onOff },
    { "deltaListen", "deltaListen", Unit::onOff },
    { "autoHandoff", "autoHandoff", Unit::onOff },
    { "levelMatch", "levelMatch", Unit::onOff },
};

// Gives the value a field should hold for a parameter's plain value. The test compares with exact
// equality, so the arithmetic here has to round as the processor's does.
double expectedFieldValue(Unit unit, float value)
{
    switch (unit)
    {
        case Unit::onOff: return value > 0.5f ? 1.0 : 0.0;
        case Unit::same: return value;
        case Unit::index: return static_cast<int>(value);
        // Choice 0 is expected as 1, choice 1 as 2.
        case Unit::crest: return static_cast<int>(value) + 1;
        // The product is taken in float and only then widened, so 50 gives the float nearest to
        // one half's product, not a result computed in double.
        case Unit::percent: return value * 0.01f;
        case Unit::hertz:
        {
            // Indexed by the choice, so 2 gives 90. A further choice in the parameter needs a
            // further entry, or the lookup runs off the end.
            static constexpr int frequencies[] = { 0, 60, 90, 120 };
            return frequencies[static_cast<int>(value)];
        }
        case Unit::none: break;
    }
    // Reached for parameters without a field; the test never compares this value, as no field
    // counts as their own.
    return 0.0;
}

// A value of the parameter's other than its default: the far end of its range.
float movedValue(const juce::RangedAudioParameter& parameter)
{
    // getValue is a position from 0 to 1, while the range's ends are plain values, so the position
    // is converted before the two are compared. A switch that is on by default sits at the end of
    // its range and moves to 0; one that is off moves to 1.
    const auto& range = parameter.getNormalisableRange();
    const float current = parameter.convertFrom0to1(parameter.getValue());
    return current == range.end ? range.start : range.end;
}

// Takes one snapshot; position f belongs to everyField[f], which is how the tests name a field
// that differs.
std::vector<double> readAll(const vmkd::ChainSettings& s)
{
    std::vector<double> values;
    for (const auto& f : everyField)
        values.push_back(f.read(s));
    return values;
}
} // namespace

TEST(ParameterFields, EveryParameterMovesExactlyItsOwnSettingsField)
{
    // The loop visits only the processor's table, so an entry left in the list above after its
    // parameter had gone would pass unseen without this count.
    ASSERT_EQ(std::size(expectedFields), vmkd::parameterTable().size());
    for (const auto& row : vmkd::parameterTable())
    {
        SCOPED_TRACE(row.id);
        // Looked up by id, so the two tables need not be in the same order.
        const auto expected = std::find_if(std::begin(expectedFields), std::end(expectedFields),
                                           [&row](const Expected& e) { return std::string(e.parameter) == row.id; });
        ASSERT_NE(expected, std::end(expectedFields));

        // A fresh instance for each row, so that a parameter moved in an earlier pass cannot
        // affect this one.
        auto processor = makeProcessor(juce::AudioChannelSet::stereo());
        auto* parameter = processor->getValueTreeState().getParameter(row.id);
        ASSERT_NE(parameter, nullptr);
        const auto before = readAll(processor->readParameters());
        setParameter(*processor, row.id, movedValue(*parameter));
        // What the tree holds after the move (the range snaps it to its interval).
        const float value = parameter->convertFrom0to1(parameter->getValue());
        const auto after = readAll(processor->readParameters());

        for (size_t f = 0; f < everyField.size(); ++f)
        {
            // The null check has to come first, because comparing a std::string with a null
            // pointer is undefined. Names are compared by content.
            const bool own = expected->field != nullptr && std::string(everyField[f].name) == expected->field;
            if (own)
            {
                // Needed beside the equality below: a field stuck at a value that happens to match
                // the expected one would pass that check alone.
                EXPECT_NE(after[f], before[f]) << everyField[f].name << " did not move";
                EXPECT_EQ(after[f], expectedFieldValue(expected->unit, value)) << everyField[f].name;
            }
            else
            {
                // Exact equality is fair here, since both snapshots convert the same untouched
                // parameter values.
                EXPECT_EQ(after[f], before[f]) << everyField[f].name << " moved as well";
            }
        }
    }
}

// One set of defaults: the untouched parameters, a default-constructed
// record and the Default preset all hold the same settings. The tree keeps a
// parameter as a position on its skewed range, so its value can differ from
// the default in the last bits of a float.
TEST(ParameterFields, DefaultsOfTheTableTheRecordAndTheDefaultPresetAgree)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    const auto fromParameters = readAll(processor->readParameters());
    const auto fromRecord = readAll(vmkd::ChainSettings {});
    const auto fromPreset = readAll(vmkd::factoryPreset(0).settings);
    for (size_t f = 0; f < everyField.size(); ++f)
    {
        // The tolerance is relative above 1 and absolute below it: a value of 1000 may be off by
        // 0.001, a value of 0.5 by 0.000001.
        EXPECT_NEAR(fromRecord[f], fromParameters[f], 1e-6 * std::max(1.0, std::abs(fromParameters[f])))
            << everyField[f].name;
        // Neither of these two has been through a parameter's range, so they must match to the
        // last bit.
        EXPECT_EQ(fromPreset[f], fromRecord[f]) << everyField[f].name;
    }
}

} // namespace keldra::test
