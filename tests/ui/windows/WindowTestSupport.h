#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace keldra::test
{

// Runs the framework's message loop for a while, so the window system's
// events (mapping, moves, the plug-in views' own timers) are handled.
void pumpMessages(int milliseconds);

// Runs the message loop until the condition holds, at most for timeout
// milliseconds; whether it came to hold.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 2000);

// The usable area of the screen the tests run on; fails the test when there is no screen.
juce::Rectangle<int> usableArea();

// Runs xdotool with these arguments and waits for it: the pointer and the
// keyboard through the server's test extension, as a user's hands make
// them, and window sizes through the requests a window manager sends.
// Fails the test when it does not succeed.
void xdotool(const juce::StringArray& arguments);

// What the screen shows of a window, read back from the server.
juce::Image windowImage(juce::Component& window);

// The first pixel at which the two images differ outside `ignored`, or
// nothing when they are the same there; images of different sizes differ at (0, 0).
std::optional<juce::Point<int>> firstDifference(const juce::Image& a, const juce::Image& b,
                                                juce::Rectangle<int> ignored = {});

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
