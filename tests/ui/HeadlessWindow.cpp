/*
 * Feeds made-up mouse events into the framework's own dispatch through a window that draws
 * nothing. The content is put inside a host component at the origin, the host goes on the desktop
 * with a stub peer, and every gesture is built from timed events sent to that peer. The private
 * clock only moves forward, and the gaps between events decide whether two presses count as a
 * double click.
 */
#include "HeadlessWindow.h"

namespace keldra::test
{
namespace
{
// Keeps just the bounds as state. Painting, title and window-order calls do nothing, and it
// reports itself as focused and never minimised.
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer(juce::Component& c, int windowStyle) : juce::ComponentPeer(c, windowStyle), bounds(c.getBounds()) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible(bool) override {}
    void setTitle(const juce::String&) override {}
    void setBounds(const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    // The host sits at 0, 0, so the offset is zero and content coordinates equal screen
    // coordinates.
    juce::Point<float> localToGlobal(juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal(juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised(bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen(bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon(const juce::Image&) override {}
    // The point is relative to the window, so the position is taken out of the bounds: an 80 x 80
    // window holds 79, 79 but not 80, 80.
    bool contains(juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains(p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop(bool) override { return false; }
    void toFront(bool) override {}
    void toBehind(juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void repaint(const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha(float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
    void textInputRequired(juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::Rectangle<int> bounds;
};
} // namespace

class HeadlessWindow::Host : public juce::Component
{
public:
    explicit Host(juce::Component& c) : content(c)
    {
        // At least 1 x 1, so content with no size yet still gets a window with an area.
        setBounds(0, 0, std::max(1, c.getWidth()), std::max(1, c.getHeight()));
        addAndMakeVisible(content);
        content.setTopLeftPosition(0, 0);
        setVisible(true);
        // Comes after setBounds, because this creates the peer, and the peer copies the host's
        // bounds when constructed.
        addToDesktop(0);
    }

    ~Host() override
    {
        // Taking the host off the desktop deletes the peer. The content is only detached, never
        // deleted: it belongs to the caller and must outlive this window.
        removeFromDesktop();
        removeChildComponent(&content);
    }

    juce::ComponentPeer* createNewPeer(int styleFlags, void*) override { return new HeadlessPeer(*this, styleFlags); }

    juce::Component& content;
};

HeadlessWindow::HeadlessWindow(juce::Component& content) : host(std::make_unique<Host>(content)) {}

HeadlessWindow::~HeadlessWindow()
{
    // The modifiers are a static of the framework, so a button or key left down would leak into
    // the next test.
    juce::ModifierKeys::currentModifiers = {};
}

void HeadlessWindow::send(juce::Point<float> position, juce::ModifierKeys modifiers, int milliseconds)
{
    clock += milliseconds;
    // The native layer keeps the keyboard modifiers up to date before it
    // hands over a mouse event; components read them from there.
    juce::ModifierKeys::currentModifiers = modifiers;
    host->getPeer()->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, position, modifiers,
                                      juce::MouseInputSource::defaultPressure,
                                      juce::MouseInputSource::defaultOrientation, clock);
}

void HeadlessWindow::move(juce::Point<float> position) { send(position, {}, 20); }

void HeadlessWindow::press(juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // First an event without the button, so the target is already under the mouse when the button
    // goes down.
    send(position, modifiers, 20);
    send(position, modifiers.withFlags(juce::ModifierKeys::leftButtonModifier), 20);
}

void HeadlessWindow::drag(juce::Point<float> position, juce::ModifierKeys modifiers)
{
    send(position, modifiers.withFlags(juce::ModifierKeys::leftButtonModifier), 20);
}

void HeadlessWindow::release(juce::Point<float> position, juce::ModifierKeys modifiers)
{
    send(position, modifiers.withoutMouseButtons(), 20);
}

void HeadlessWindow::click(juce::Point<float> position, juce::ModifierKeys modifiers)
{
    // Two seconds is well past the double-click time, so this press starts a fresh click.
    clock += 2000;
    press(position, modifiers);
    release(position, modifiers);
}

void HeadlessWindow::doubleClick(juce::Point<float> position)
{
    click(position);
    // Calls press, not click, to avoid the two-second gap: this button goes down 60 ms after the
    // first one, three steps of 20.
    press(position);
    release(position);
}

void HeadlessWindow::wheel(juce::Point<float> position, float deltaY)
{
    move(position);
    // Value-initialised, so the horizontal delta and the flags are zero and only deltaY acts.
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;
    clock += 20;
    host->getPeer()->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, position, clock, details);
}

void HeadlessWindow::leave()
{
    // Negative coordinates lie outside the peer's bounds, so no component is found under the
    // mouse.
    send({ -100.0f, -100.0f }, {}, 20);
}

} // namespace keldra::test
