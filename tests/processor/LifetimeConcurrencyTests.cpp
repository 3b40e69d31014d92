#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// The framework's Linux message loop, one message at a time; its plug-in
// wrappers run their message threads on it.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace keldra::test
{

using namespace std::chrono_literals;

namespace
{
// The test's main thread is the message thread: runs its loop until done.
void runMessageLoopUntil(const std::atomic<bool>& done)
{
    while (! done.load())
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(100us);
}
} // namespace

// An LV2 host re-creates the instance on its own thread at every
// prepareToPlay while the plug-in's message thread applies presets, ticks the
// timer and flushes the parameter tree. Instances live for a random few
// milliseconds so that their destruction lands anywhere in that work; under
// AddressSanitizer and ThreadSanitizer this must report nothing.
TEST(LifetimeConcurrency, InstanceDestroyedOnAHostThreadWhileTheMessageThreadWorksOnIt)
{
    constexpr int instances = 120;
    std::atomic<bool> done { false };
    std::thread host([&] {
        std::mt19937 rng(3);
        for (int n = 0; n < instances; ++n)
        {
            auto processor = makeProcessor(juce::AudioChannelSet::stereo(), 48000.0, 256);
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(rng() % 50);
            while (std::chrono::steady_clock::now() < end)
            {
                // Only stored on this thread; the timer applies it. The update
                // stands for the hand-over the message thread's own choices
                // start, which a host thread may trigger as well.
                setParameter(*processor, "preset", static_cast<float>(rng() % 12));
                processor->triggerAsyncUpdate();
                buffer.clear();
                processor->processBlock(buffer, midi);
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
            }
            // Often the last hand-over has only just been posted.
            if (rng() % 2 == 0)
            {
                setParameter(*processor, "preset", static_cast<float>(rng() % 12));
                processor->triggerAsyncUpdate();
            }
            processor.reset();
        }
        done.store(true);
    });

    runMessageLoopUntil(done);
    host.join();
}

// A host may hold a lock of its own while it destroys the instance, one that
// its message thread is waiting for outside the plug-in. The destruction
// must not wait for that message thread for ever.
TEST(LifetimeConcurrency, DestructionDoesNotWaitForeverForAMessageThreadBlockedElsewhere)
{
    auto processor = makeProcessor(juce::AudioChannelSet::stereo());
    std::mutex hostLock;
    std::atomic<bool> hostHoldsItsLock { false }, destroyed { false };

    std::thread host([&] {
        const std::lock_guard<std::mutex> lock(hostLock);
        hostHoldsItsLock.store(true);
        std::this_thread::sleep_for(20ms); // the message thread now waits for the lock
        processor.reset();
        destroyed.store(true);
    });

    while (! hostHoldsItsLock.load())
        std::this_thread::yield();
    // Waiting with a deadline by polling: ThreadSanitizer does not see a
    // timed mutex's timed lock, and would report its unlock.
    const auto start = std::chrono::steady_clock::now();
    bool messageThreadGotTheLock = false;
    while (! (messageThreadGotTheLock = hostLock.try_lock()) && std::chrono::steady_clock::now() - start < 30s)
        std::this_thread::sleep_for(1ms);
    const auto blocked = std::chrono::steady_clock::now() - start;
    if (messageThreadGotTheLock)
        hostLock.unlock();
    else
        host.detach(); // deadlocked: the assertions below report it
    if (messageThreadGotTheLock)
        host.join();

    ASSERT_TRUE(messageThreadGotTheLock) << "the destruction waited for a blocked message thread";
    EXPECT_TRUE(destroyed.load());
    EXPECT_LT(blocked, 10s);

    // The instance left a parking message behind; it passes straight through.
    std::atomic<bool> flushed { false };
    juce::MessageManager::callAsync([&] { flushed.store(true); });
    runMessageLoopUntil(flushed);
}

} // namespace keldra::test
#endif
