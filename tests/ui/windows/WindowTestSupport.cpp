#include "WindowTestSupport.h"

#include <X11/Xlib.h>

#include <cstdlib>

// The framework's own step of its message loop: handles one message or one
// window-system event. Public in the library, though not in its headers;
// the loop functions built on it are compiled out of this configuration
// (no modal loops) or can run only once per process.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace keldra::test
{
namespace
{
// These tests need a real screen: ctest runs them under xvfb-run with a
// screen of the size each group expects.
class WindowEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run (ctest does)";
        internWindowManagerAtoms();
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        initialiser.reset();
        if (atomOwner != nullptr)
            XCloseDisplay(atomOwner);
    }

private:
    // A bare X server has no window manager, so no one has made the ICCCM
    // atoms; the framework looks them up without creating them, then sets
    // and reads window properties with the missing atom (None), and the
    // server ends the program with BadAtom. Making them, as any window
    // manager would have, before the
    // framework (ours or a plug-in's) opens its connection avoids that. The
    // connection stays open: a server whose last client leaves resets and
    // forgets its atoms.
    void internWindowManagerAtoms()
    {
        atomOwner = XOpenDisplay(nullptr);
        ASSERT_NE(atomOwner, nullptr);
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE" })
            XInternAtom(atomOwner, name, False);
        XSync(atomOwner, False);
    }

    ::Display* atomOwner = nullptr;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

[[maybe_unused]] ::testing::Environment* const windowEnvironment =
    ::testing::AddGlobalTestEnvironment(new WindowEnvironment);
} // namespace

void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

juce::Rectangle<int> usableArea()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
    {
        ADD_FAILURE() << "no display";
        return {};
    }
    return display->userArea;
}

AudioThread::AudioThread(std::function<void()> process)
    : thread([this, process] {
          while (running.load())
          {
              process();
              ++count;
          }
      })
{
}

AudioThread::~AudioThread()
{
    running.store(false);
    thread.join();
}

} // namespace keldra::test
