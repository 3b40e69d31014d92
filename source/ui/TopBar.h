#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vmui
{

// What the status area says: "BYPASSED" on its badge while the internal
// bypass is on (it wins over everything), the auto-handoff note while the
// chain shares the gain reduction, else nothing.
struct Status
{
    juce::String text;
    bool bypassed = false;

    bool operator==(const Status& other) const { return text == other.text && bypassed == other.bypassed; }
};

Status statusFor(float bypassValue, bool handoffActive);

// The strip across the top of the page: preset box, A, B, COPY, the status
// text, BYPASS and DETAIL/COMPACT. The preset box and the bypass toggle
// belong to the editor, which hands them over; the bar only places them.
class TopBar : public juce::Component
{
public:
    TopBar();
    ~TopBar() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Each is added to the bar and the bar laid out anew.
    void setPresetBox(juce::ComboBox* box);
    void setBypassToggle(juce::Button* toggle);

    // Repaints only when the text or the look changed: it is set 24 times a second.
    void setStatus(const Status& status);
    Status getStatus() const { return { statusText, bypassed }; }
    juce::Rectangle<int> getStatusArea() const { return statusArea; }

    // The badge behind "BYPASSED": the text's width in its font plus 20,
    // ending at the status area's right edge.
    juce::Rectangle<float> badgeBounds() const;

    juce::TextButton aButton { "A" };
    juce::TextButton bButton { "B" };
    juce::TextButton copyButton { "COPY" };
    juce::TextButton detailButton { "DETAIL" };

private:
    juce::Font statusFont() const;

    juce::ComboBox* presetBox = nullptr;
    juce::Button* bypassToggle = nullptr;
    juce::String statusText;
    bool bypassed = false;
    juce::Rectangle<int> statusArea;
};

} // namespace vmui
