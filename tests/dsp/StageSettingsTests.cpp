#include "dsp/MasteringChain.h"
#include "dsp/ParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

using vmkd::ChainSettings;
using vmkd::MasteringChain;

namespace
{
// Every field of every stage's settings record, read from the chain after a
// hand-over. Written out here, apart from the hand-over, so that the two
// must agree.
struct StageField
{
    const char* name;
    double (*read)(const MasteringChain&);
};

#define STAGE_FIELD(stage, field) \
    StageField { #stage "." #field, [](const MasteringChain& c) { return static_cast<double>(c.stage.settings.field); } }

const StageField stageFields[] = {
    STAGE_FIELD(deClipper, on),         STAGE_FIELD(deClipper, clipThreshold), STAGE_FIELD(deClipper, flatTolerance),
    STAGE_FIELD(deClipper, maxRepairRun),

    STAGE_FIELD(dynamicEq, on),         STAGE_FIELD(dynamicEq, frequency),     STAGE_FIELD(dynamicEq, range),
    STAGE_FIELD(dynamicEq, q),          STAGE_FIELD(dynamicEq, gainDb),        STAGE_FIELD(dynamicEq, mode),
    STAGE_FIELD(dynamicEq, tune),       STAGE_FIELD(dynamicEq, post),          STAGE_FIELD(dynamicEq, crest),
    STAGE_FIELD(dynamicEq, threshold),  STAGE_FIELD(dynamicEq, knee),          STAGE_FIELD(dynamicEq, attackMs),
    STAGE_FIELD(dynamicEq, releaseMs),  STAGE_FIELD(dynamicEq, autoRelease),   STAGE_FIELD(dynamicEq, dbMax),

    STAGE_FIELD(autoLevel, on),         STAGE_FIELD(autoLevel, target),        STAGE_FIELD(autoLevel, range),
    STAGE_FIELD(autoLevel, gate),       STAGE_FIELD(autoLevel, window),

    STAGE_FIELD(compressor, on),        STAGE_FIELD(compressor, threshold),    STAGE_FIELD(compressor, ratio),
    STAGE_FIELD(compressor, knee),      STAGE_FIELD(compressor, crest),        STAGE_FIELD(compressor, attackMs),
    STAGE_FIELD(compressor, releaseMs), STAGE_FIELD(compressor, ltInt),        STAGE_FIELD(compressor, env),
    STAGE_FIELD(compressor, scHpfHz),   STAGE_FIELD(compressor, fillDb),       STAGE_FIELD(compressor, autogain),
    STAGE_FIELD(compressor, gainDb),    STAGE_FIELD(compressor, stereoLink),

    STAGE_FIELD(limiter, on),           STAGE_FIELD(limiter, threshold),       STAGE_FIELD(limiter, vernier),
    STAGE_FIELD(limiter, ceiling),      STAGE_FIELD(limiter, attackMs),        STAGE_FIELD(limiter, lfAttack),
    STAGE_FIELD(limiter, releaseMs),    STAGE_FIELD(limiter, dynamicRelease),  STAGE_FIELD(limiter, outputDb),
    STAGE_FIELD(limiter, truePeakMode), STAGE_FIELD(limiter, safeClip),
};
#undef STAGE_FIELD

std::vector<double> stageFieldValues(const MasteringChain& chain)
{
    std::vector<double> values;
    for (const auto& field : stageFields)
        values.push_back(field.read(chain));
    return values;
}

} // namespace

// Each parameter, moved alone from its default to the far end of its range,
// moves the one stage field it is meant for, to its value in settings units,
// and no other field of any stage: a swapped pair of fields in the hand-over
// (a compressor attack arriving as its release) moves the wrong one.
TEST(StageSettings, EachParameterMovesExactlyItsOwnStageField)
{
    const struct
    {
        const char* parameter;
        const char* stageField; // nullptr: a frame flag that no stage reads
    } cases[] = {
        { "deClip", "deClipper.on" },
        { "deqOn", "dynamicEq.on" },
        { "deqFreq", "dynamicEq.frequency" },
        { "deqRange", "dynamicEq.range" },
        { "deqQ", "dynamicEq.q" },
        { "deqGain", "dynamicEq.gainDb" },
        { "deqMode", "dynamicEq.mode" },
        { "deqTune", "dynamicEq.tune" },
        { "deqPost", "dynamicEq.post" },
        { "deqCrest", "dynamicEq.crest" },
        { "deqThreshold", "dynamicEq.threshold" },
        { "deqKnee", "dynamicEq.knee" },
        { "deqAttack", "dynamicEq.attackMs" },
        { "deqRelease", "dynamicEq.releaseMs" },
        { "deqAutoRelease", "dynamicEq.autoRelease" },
        { "deqDbMax", "dynamicEq.dbMax" },
        { "alOn", "autoLevel.on" },
        { "alTarget", "autoLevel.target" },
        { "alRange", "autoLevel.range" },
        { "compOn", "compressor.on" },
        { "compThreshold", "compressor.threshold" },
        { "compRatio", "compressor.ratio" },
        { "compKnee", "compressor.knee" },
        { "compCrest", "compressor.crest" },
        { "compAttack", "compressor.attackMs" },
        { "compRelease", "compressor.releaseMs" },
        { "compLtInt", "compressor.ltInt" },
        { "compEnv", "compressor.env" },
        { "compScHpf", "compressor.scHpfHz" },
        { "compFill", "compressor.fillDb" },
        { "compAutogain", "compressor.autogain" },
        { "compGain", "compressor.gainDb" },
        { "compStereoLink", "compressor.stereoLink" },
        { "limOn", "limiter.on" },
        { "limThreshold", "limiter.threshold" },
        { "limVernier", "limiter.vernier" },
        { "limCeiling", "limiter.ceiling" },
        { "limAttack", "limiter.attackMs" },
        { "limLfAttack", "limiter.lfAttack" },
        { "limRelease", "limiter.releaseMs" },
        { "limDynRelease", "limiter.dynamicRelease" },
        { "limOutput", "limiter.outputDb" },
        { "limTruePeak", "limiter.truePeakMode" },
        { "limSafeClip", "limiter.safeClip" },
        { "bypass", nullptr },
        { "deltaListen", nullptr },
        { "autoHandoff", nullptr }, // no offset has moved yet
        { "levelMatch", nullptr },
    };

    MasteringChain chain;
    const ChainSettings defaults;
    chain.applySettings(defaults);
    const auto before = stageFieldValues(chain);

    // Driven by the parameter table, so that a parameter added without a row here fails.
    for (const auto& parameter : vmkd::parameterTable())
    {
        if (parameter.conversion == vmkd::Conversion::none)
            continue;
        SCOPED_TRACE(parameter.id);
        const auto row = std::find_if(std::begin(cases), std::end(cases),
                                      [&](const auto& c) { return std::strcmp(c.parameter, parameter.id) == 0; });
        ASSERT_NE(row, std::end(cases)) << "no expected stage field for " << parameter.id;

        ChainSettings moved = defaults;
        const float value = parameter.defaultValue == parameter.maximum ? parameter.minimum : parameter.maximum;
        vmkd::storeParameterValue(moved, parameter, value);
        chain.applySettings(moved);
        const auto after = stageFieldValues(chain);

        for (size_t f = 0; f < std::size(stageFields); ++f)
        {
            const bool own = row->stageField != nullptr && std::string(stageFields[f].name) == row->stageField;
            if (own)
            {
                EXPECT_NE(after[f], before[f]) << stageFields[f].name << " did not move";
                EXPECT_EQ(after[f], vmkd::settingsValueOf(moved, parameter)) << stageFields[f].name;
            }
            else
                EXPECT_EQ(after[f], before[f]) << stageFields[f].name << " moved too";
        }
        chain.applySettings(defaults);
    }
}

// The de-clipper's and the auto level's constants are settings fields with
// no parameter: each reaches its own stage field alone.
TEST(StageSettings, EachFixedSettingMovesExactlyItsOwnStageField)
{
    const struct
    {
        const char* stageField;
        void (*move)(ChainSettings&);
        double expected;
    } cases[] = {
        { "deClipper.clipThreshold", [](ChainSettings& s) { s.clipThreshold = 0.9f; }, 0.9f },
        { "deClipper.flatTolerance", [](ChainSettings& s) { s.flatTolerance = 0.01f; }, 0.01f },
        { "deClipper.maxRepairRun", [](ChainSettings& s) { s.maxRepairRun = 60; }, 60.0 },
        { "autoLevel.gate", [](ChainSettings& s) { s.alGate = -40.0f; }, -40.0f },
        { "autoLevel.window", [](ChainSettings& s) { s.alWindow = 4.0f; }, 4.0f },
    };

    MasteringChain chain;
    const ChainSettings defaults;
    chain.applySettings(defaults);
    const auto before = stageFieldValues(chain);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stageField);
        ChainSettings moved = defaults;
        c.move(moved);
        chain.applySettings(moved);
        const auto after = stageFieldValues(chain);
        for (size_t f = 0; f < std::size(stageFields); ++f)
        {
            if (std::string(stageFields[f].name) == c.stageField)
                EXPECT_EQ(after[f], c.expected);
            else
                EXPECT_EQ(after[f], before[f]) << stageFields[f].name << " moved too";
        }
        chain.applySettings(defaults);
    }
}

// The chain skips a hand-over of the settings it already runs with. Two
// records with the same fields are the same whatever their padding holds
// (a record starts with it indeterminate), and a change anywhere in a field,
// the sign of a zero included, is a change.
TEST(SettingsHandOver, OnlyTheFieldsCountNotThePadding)
{
    alignas(ChainSettings) unsigned char zeros[sizeof(ChainSettings)], ones[sizeof(ChainSettings)];
    std::memset(zeros, 0x00, sizeof zeros);
    std::memset(ones, 0xff, sizeof ones);
    const auto& a = *new (zeros) ChainSettings;
    const auto& b = *new (ones) ChainSettings;
    EXPECT_TRUE(vmkd::sameFieldBits(a, b));

    ChainSettings signedZero = a, unsignedZero = a;
    signedZero.limVernier = -0.0f;
    unsignedZero.limVernier = 0.0f;
    EXPECT_FALSE(vmkd::sameFieldBits(signedZero, unsignedZero));

    // Every byte whose lowest bit is ignored is padding: a run of them is
    // shorter than any int or float field and ends where one starts (or at
    // the end), so a field added without being compared shows here.
    std::vector<size_t> ignored;
    for (size_t k = 0; k < sizeof(ChainSettings); ++k)
    {
        ChainSettings moved = a;
        reinterpret_cast<unsigned char*>(&moved)[k] ^= 1u; // a bool stays 0 or 1
        if (vmkd::sameFieldBits(moved, a))
            ignored.push_back(k);
    }
    for (size_t i = 0; i < ignored.size();)
    {
        size_t end = i;
        while (end + 1 < ignored.size() && ignored[end + 1] == ignored[end] + 1)
            ++end;
        const size_t runLength = end - i + 1, after = ignored[end] + 1;
        EXPECT_LT(runLength, sizeof(float)) << "bytes " << ignored[i] << ".." << ignored[end] << " are not compared";
        EXPECT_TRUE(after % alignof(ChainSettings) == 0 || after == sizeof(ChainSettings))
            << "byte " << ignored[end] << " is not compared and is no padding";
        i = end + 1;
    }
}
