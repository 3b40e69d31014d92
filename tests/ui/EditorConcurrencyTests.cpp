#include "EditorTestSupport.h"

#include "support/RealtimeGuard.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace keldra::test
{
namespace
{
// A host opens and closes the window while its audio thread runs on: the
// editor must read the processor only through atomics and the parameter
// tree. Run under AddressSanitizer and ThreadSanitizer as well.
using EditorConcurrency = EditorFixture;

TEST_F(EditorConcurrency, OpenAndCloseAHundredTimesWhileAudioRuns)
{
    prepare(juce::AudioChannelSet::stereo());
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<size_t> allocations { 0 }, locks { 0 };
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        float phase = 0.0f;
        while (running.load())
        {
            // Loud enough to clip, so the lamps and their latches are busy too.
            for (int i = 0; i < 256; ++i, phase += 0.03f)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample(c, i, 1.4f * std::sin(phase));
            {
                RealtimeGuard guard;
                processor.processBlock(buffer, midi);
                allocations += guard.allocations();
                locks += guard.locks();
            }
            ++blocks;
        }
    });

    for (int round = 0; round < 100; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> opened(processor.createEditorIfNeeded());
        auto& e = dynamic_cast<VelmoraKeldraEditor&>(*opened);
        e.refreshMeters();
        e.showHint("compRatio");
        if (round % 10 == 0)
        {
            e.setExpanded(round % 20 == 0);
            e.clearClipLamps();
            setPlainValue("compRatio", 1.0f + static_cast<float>(round) / 25.0f);
            e.refreshMeters();
        }
        EXPECT_EQ(processor.getActiveEditor(), opened.get());
    }
    running.store(false);
    audio.join();
    EXPECT_EQ(processor.getActiveEditor(), nullptr);
    EXPECT_GT(blocks.load(), 0);
    // Whatever the editors did, the audio thread neither allocated nor locked.
    EXPECT_EQ(allocations.load(), 0u);
    EXPECT_EQ(locks.load(), 0u);
}

} // namespace
} // namespace keldra::test
