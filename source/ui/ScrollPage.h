#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vmui
{

// The page of fixed logical size that carries every control of the editor.
// It paints its cream ground, then whatever the editor draws behind the
// controls (stage panels, meters).
class ScrollPage : public juce::Component
{
public:
    ScrollPage();
    ~ScrollPage() override;

    void paint(juce::Graphics& g) override;

    std::function<void(juce::Graphics&)> onPaint;
};

} // namespace vmui
