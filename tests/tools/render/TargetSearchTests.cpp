// The output-trim search on loudness curves of known shape, so that every
// path (walk, bracket, grid exhausted, out of reach, silence) shows without
// rendering audio.

#include "render/TargetSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>

namespace keldra::test
{

namespace
{
using namespace keldra::render;

// Below the limiter's threshold the trim moves the loudness dB for dB; above
// it the limiter takes more and more of every further dB. Below the trim's
// range the attenuation after the processor moves it dB for dB again.
double limitedLoudness(double gainDb)
{
    const double trim = std::max(gainDb, minimumTrimDb);
    return -16.0 + 6.0 * std::tanh((trim + 2.0) / 6.0) + (gainDb - trim);
}

TEST(TargetSearch, GainBelowTheTrimsRangeIsAttenuationAfterTheProcessor)
{
    EXPECT_EQ(splitOutputGain(3.4).trimDb, 3.4);
    EXPECT_EQ(splitOutputGain(3.4).attenuationDb, 0.0);
    EXPECT_EQ(splitOutputGain(-10.0).attenuationDb, 0.0);
    EXPECT_EQ(splitOutputGain(-12.5).trimDb, -10.0);
    EXPECT_EQ(splitOutputGain(-12.5).attenuationDb, 2.5);
}

TEST(TargetSearch, ReachesTargetsAlongCurvesOfEveryShapeWithTheChosenTrimRenderedLast)
{
    struct Case
    {
        const char* name;
        std::function<double(double)> loudness;
        double start, target;
    };
    const Case cases[] = {
        { "linear, upwards", [](double t) { return -20.0 + t; }, 0.0, -14.0 },
        { "linear, downwards", [](double t) { return -20.0 + t; }, 0.0, -27.35 },
        { "limited, far up into the knee", limitedLoudness, 0.0, -10.5 },
        { "limited, down from the top", limitedLoudness, 9.0, -19.0 },
        { "shallow: the limiter holds nearly all", [](double t) { return -9.0 + 0.08 * t; }, -10.0, -8.3 },
        { "start outside the range", [](double t) { return -20.0 + t; }, 25.0, -12.0 },
        { "below the trim's range: attenuation", [](double t) { return -8.0 + 0.3 * std::min(t, 0.0) + std::min(t + 10.0, 0.0); }, 0.0, -23.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::multiset<double> rendered;
        const auto outcome = searchOutputGain(c.target, c.start, [&](double trim) {
            rendered.insert(trim);
            return c.loudness(trim);
        });
        ASSERT_TRUE(outcome.reached) << unreachedTargetMessage(outcome);
        EXPECT_NEAR(outcome.integratedLufs, c.target, targetToleranceLu);
        EXPECT_EQ(outcome.integratedLufs, c.loudness(outcome.gainDb));
        ASSERT_FALSE(outcome.attempts.empty());
        EXPECT_EQ(outcome.attempts.back().gainDb, outcome.gainDb);
        EXPECT_GE(outcome.gainDb, minimumGainDb);
        EXPECT_LE(outcome.gainDb, maximumGainDb);
        // On the parameter's 0.1 dB grid, each trim rendered once.
        EXPECT_NEAR(outcome.gainDb * 10.0, std::round(outcome.gainDb * 10.0), 1e-9);
        EXPECT_EQ(rendered.size(), std::set<double>(rendered.begin(), rendered.end()).size());
        EXPECT_LE(outcome.attempts.size(), 8u);
    }
}

TEST(TargetSearch, SteepCurveEndsOnTheCloserOfTwoNeighbouringTrims)
{
    // 0.5 LU per step: no trim lands within the tolerance; the search ends on
    // the closer neighbour and renders it last, even if that means again.
    const auto loudness = [](double t) { return -20.0 + 5.0 * t; };
    for (const double target : { -13.88, -13.62 })
    {
        SCOPED_TRACE(target);
        const auto outcome = searchOutputGain(target, 0.0, loudness);
        ASSERT_TRUE(outcome.reached);
        EXPECT_NEAR(outcome.gainDb, target < -13.75 ? 1.2 : 1.3, 1e-9);
        EXPECT_EQ(outcome.attempts.back().gainDb, outcome.gainDb);
        EXPECT_LE(outcome.attempts.size(), 10u);
    }
}

TEST(TargetSearch, TargetsOutOfReachStopAtTheEndOfTheRangeAndSaySo)
{
    struct Case
    {
        double target;
        double endGain;
        std::string messagePart;
    };
    const Case cases[] = {
        { -3.0, maximumTrimDb, "at the largest output trim (+10.0 dB) the output reads -10.22 LUFS, quieter" },
        { -60.0, minimumGainDb, "at the smallest output trim (-10.0 dB) and 30 dB of attenuation after it the output reads -51.22 LUFS, louder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        const auto outcome = searchOutputGain(c.target, 0.0, limitedLoudness);
        EXPECT_FALSE(outcome.reached);
        EXPECT_EQ(outcome.gainDb, c.endGain);
        EXPECT_LE(outcome.attempts.size(), 8u);
        const auto message = unreachedTargetMessage(outcome);
        EXPECT_NE(message.find("cannot reach " + std::to_string(static_cast<int>(c.target)) + ".0 LUFS"),
                  std::string::npos)
            << message;
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }
}

TEST(TargetSearch, SilentOutputIsNotSearched)
{
    int renders = 0;
    const auto outcome = searchOutputGain(-14.0, 0.0, [&](double) {
        ++renders;
        return -std::numeric_limits<double>::infinity();
    });
    EXPECT_FALSE(outcome.reached);
    EXPECT_EQ(renders, 1);
    EXPECT_NE(unreachedTargetMessage(outcome).find("silent"), std::string::npos);
}

} // namespace

} // namespace keldra::test
