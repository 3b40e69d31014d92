#include "StateTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace keldra::test
{

// A host saving and restoring on its own thread while the editor switches and
// copies slots and the timer ticks on the message thread: under ThreadSanitizer this must report
// nothing, and it must finish (no lock-order deadlock between the slot store
// and the parameter tree).
TEST(StateConcurrency, HostSavesAndRestoresWhileTheEditorSwitchesSlots)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    std::mt19937 rng(5);
    randomiseParameters(*processor, rng);
    auto& parameters = processor->getValueTreeState();
    auto& slots = processor->getABState();
    slots.select(parameters, 1);
    randomiseParameters(*processor, rng);

    juce::MemoryBlock documents[2];
    processor->getStateInformation(documents[0]);
    {
        auto other = makeProcessor(juce::AudioChannelSet::stereo());
        randomiseParameters(*other, rng);
        other->getABState().select(other->getValueTreeState(), 1);
        randomiseParameters(*other, rng);
        other->getStateInformation(documents[1]);
    }

    constexpr int iterations = 200;
    std::atomic<bool> hostStarted { false };
    std::thread host([&] {
        hostStarted.store(true);
        juce::MemoryBlock saved;
        for (int i = 0; i < iterations; ++i)
        {
            processor->getStateInformation(saved);
            const auto& document = documents[i % 2];
            processor->setStateInformation(document.getData(), static_cast<int>(document.getSize()));
        }
    });

    while (! hostStarted.load())
        std::this_thread::yield();
    for (int i = 0; i < iterations; ++i)
    {
        slots.select(parameters, i % 2);
        if (i % 10 == 0)
            slots.copy(parameters);
        if (i % 4 == 0)
            processor->timerCallback(); // takes over what the restores recorded, watches the preset
    }
    host.join();

    EXPECT_EQ(firstParameterOutOfRange(*processor), "");
    EXPECT_TRUE(slots.isFilled(0));
    EXPECT_TRUE(slots.isFilled(1));

    // Whatever interleaving happened, the instance still saves a document that restores to itself.
    const auto settled = saveState(*processor);
    auto copy = makeProcessor(juce::AudioChannelSet::stereo());
    restoreState(*copy, settled);
    EXPECT_EQ(saveState(*copy), settled);
}

} // namespace keldra::test
