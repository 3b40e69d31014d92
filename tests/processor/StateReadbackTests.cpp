#include "StateTestSupport.h"

#include "dsp/FactoryPresets.h"
#include "processor/AnnouncedValues.h"

#include <gtest/gtest.h>

#include <random>

namespace keldra::test
{

// What a host reads back after a restore: the normalised value of every
// parameter, as the parameter holds it and as it was last announced to the
// host, must be the one the state was saved with, whatever the host had set.
namespace
{
bool isSwitchOrChoice(const juce::AudioProcessorParameter& parameter)
{
    return parameter.isBoolean() || parameter.isDiscrete();
}

// Switches and choices at one in-between normalised value, as automation
// lanes and hosts' own checks leave them; floats anywhere.
void hostSetsInBetweenValues(VelmoraKeldraProcessor& processor, float inBetween, std::mt19937& rng)
{
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* parameter : hostParameters(processor))
        parameter->setValueNotifyingHost(isSwitchOrChoice(*parameter) ? inBetween : unit(rng));
}

void expectReadsBack(VelmoraKeldraProcessor& processor, const AnnouncedValues& announced,
                     const std::vector<float>& saved)
{
    const auto& parameters = hostParameters(processor);
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& parameter = *parameters[i];
        SCOPED_TRACE(parameter.getName(64).toStdString());
        EXPECT_EQ(parameter.getValue(), saved[static_cast<size_t>(i)]);
        EXPECT_EQ(announced.get(parameter), saved[static_cast<size_t>(i)]);
    }
}
} // namespace

TEST(SavedStateReadback, EveryParameterReadsBackItsSavedValueWhateverTheHostLeft)
{
    for (const float inBetween : { 0.31f, 0.69f })
        for (unsigned seed = 1; seed <= 4; ++seed)
        {
            SCOPED_TRACE(testing::Message() << "in-between " << inBetween << " seed " << seed);
            std::mt19937 rng(seed);
            auto processor = makeProcessor(juce::AudioChannelSet::stereo());
            const AnnouncedValues announced(*processor);
            // "Custom" with them: a factory preset would not match random
            // values, and the timer would select "Custom" itself.
            randomiseParameters(*processor, rng);
            setParameter(*processor, "preset", static_cast<float>(vmkd::customPresetIndex));
            processor->handleUpdateNowIfNeeded();
            const auto savedValues = normalisedValues(*processor);
            const auto saved = saveState(*processor);

            hostSetsInBetweenValues(*processor, inBetween, rng);
            restoreState(*processor, saved);
            processor->handleUpdateNowIfNeeded();
            processor->timerCallback();

            expectReadsBack(*processor, announced, savedValues);
        }
}

// Only parameters whose value moves are written: a second restore of the
// same state, and a restore over values that already match, notify nothing;
// a switch left at an in-between value that rounds to its saved state is
// written once, and only that switch.
TEST(SavedStateReadback, OnlyParametersThatDifferFromTheSavedValueAreWritten)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    const auto saved = saveState(*processor);

    {
        HostEventCounter events(*processor);
        restoreState(*processor, saved);
        EXPECT_TRUE(events.changedParameters.empty());
    }

    auto& limOn = parameterOf(*processor, "limOn");
    const float savedLimOn = limOn.getValue();
    limOn.setValueNotifyingHost(savedLimOn > 0.5f ? 0.69f : 0.31f); // the same state, in between
    {
        HostEventCounter events(*processor);
        restoreState(*processor, saved);
        EXPECT_EQ(events.changedParameters, std::vector<int> { limOn.getParameterIndex() });
        EXPECT_EQ(limOn.getValue(), savedLimOn);
    }
    {
        HostEventCounter events(*processor);
        restoreState(*processor, saved);
        EXPECT_TRUE(events.changedParameters.empty());
    }
}

} // namespace keldra::test
