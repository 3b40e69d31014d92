#include "WindowTestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

bool pumpUntil(const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMilliseconds);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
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

void xdotool(const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { "xdotool" };
    command.addArray(arguments);
    ASSERT_TRUE(process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        << "xdotool is not installed";
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE(process.waitForProcessToFinish(10000)) << command.joinIntoString(" ");
    ASSERT_EQ(process.getExitCode(), 0u) << command.joinIntoString(" ") << ": " << output;
}

juce::Image windowImage(juce::Component& window)
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
    {
        ADD_FAILURE() << "the component is not on the screen";
        return {};
    }
    ::Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
    {
        ADD_FAILURE() << "no display";
        return {};
    }
    // What the server holds once every request of ours has been handled.
    XSync(display, False);
    const auto handle = reinterpret_cast<::Window>(peer->getNativeHandle());
    XWindowAttributes attributes {};
    XGetWindowAttributes(display, handle, &attributes);
    juce::Image image(juce::Image::RGB, attributes.width, attributes.height, false);
    if (XImage* shot = XGetImage(display, handle, 0, 0, static_cast<unsigned>(attributes.width),
                                 static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
            {
                const auto pixel = XGetPixel(shot, x, y);
                image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>((pixel >> 16) & 0xff),
                                                    static_cast<juce::uint8>((pixel >> 8) & 0xff),
                                                    static_cast<juce::uint8>(pixel & 0xff)));
            }
        XDestroyImage(shot);
    }
    else
    {
        ADD_FAILURE() << "the server gave no image of the window";
    }
    XCloseDisplay(display);
    return image;
}

std::optional<juce::Point<int>> firstDifference(const juce::Image& a, const juce::Image& b,
                                                juce::Rectangle<int> ignored)
{
    if (a.getBounds() != b.getBounds())
        return juce::Point<int>();
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! ignored.contains(x, y) && a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return juce::Point<int>(x, y);
    return std::nullopt;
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
