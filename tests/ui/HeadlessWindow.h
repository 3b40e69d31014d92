#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace keldra::test
{

// Puts a component on the desktop through a window peer that shows nothing,
// so that the framework's own mouse dispatch (hover, press, drag, double
// click, wheel) reaches it exactly as from a real window, with no display.
// Positions are in the content's coordinates; each event moves a private
// clock on, so clicks far apart in time never merge into a double click.
class HeadlessWindow
{
public:
    explicit HeadlessWindow(juce::Component& content);
    ~HeadlessWindow();

    void move(juce::Point<float> position);
    void press(juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void drag(juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void release(juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void click(juce::Point<float> position, juce::ModifierKeys modifiers = {});
    void doubleClick(juce::Point<float> position);
    void wheel(juce::Point<float> position, float deltaY);
    // Moves the mouse off the window, so nothing is hovered.
    void leave();

private:
    class Host;
    void send(juce::Point<float> position, juce::ModifierKeys modifiers, int milliseconds);

    std::unique_ptr<Host> host;
    juce::int64 clock = 1000000;
};

} // namespace keldra::test
