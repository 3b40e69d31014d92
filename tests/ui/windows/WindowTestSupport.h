#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <thread>

namespace keldra::test
{

// Runs the framework's message loop for a while, so the window system's
// events (mapping, moves, the plug-in views' own timers) are handled.
void pumpMessages(int milliseconds);

// The usable area of the screen the tests run on; fails the test when there is no screen.
juce::Rectangle<int> usableArea();

// Calls process over and over on a thread of its own until destroyed, like
// a host's audio thread.
class AudioThread
{
public:
    explicit AudioThread(std::function<void()> process);
    ~AudioThread();

    int blocks() const { return count.load(); }

private:
    std::atomic<bool> running { true };
    std::atomic<int> count { 0 };
    std::thread thread;
};

} // namespace keldra::test
