/*
 * Places the bar's controls from both ends inwards and paints the status text in the width left
 * between them. setStatus stores the text and the bypass flag and asks for a repaint; paint, the
 * font and the badge then all read these stored values. The preset box and bypass toggle may be
 * null, and the layout then closes up over their places.
 */
#include "ui/TopBar.h"

#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/LookAndFeel.h"

#include <algorithm>

namespace vmui
{
namespace
{
constexpr int presetWidth = 230;
constexpr int slotGap = 10;
constexpr int slotButtonWidth = 34;
constexpr int copyGap = 6;
constexpr int copyWidth = 58;
constexpr int detailWidth = 92;
constexpr int rightGap = 8;
constexpr int bypassWidth = 86;
constexpr int statusMargin = 12;
constexpr float badgePadding = 20.0f;
} // namespace

Status statusFor(float bypassValue, bool handoffActive)
{
    // A value of exactly 0.5 still counts as not bypassed.
    if (bypassValue > 0.5f)
        return { "BYPASSED", true };
    if (handoffActive)
        return { juce::String::fromUTF8("AUTO-HANDOFF · 1+2+3"), false };
    return {};
}

TopBar::TopBar()
{
    aButton.getProperties().set("vmRole", "ink");
    bButton.getProperties().set("vmRole", "ink");
    aButton.setTooltip("Recall the A setting");
    bButton.setTooltip("Recall the B setting");
    copyButton.setTooltip("Copy the selected setting to the other slot");
    detailButton.setTooltip("Show or hide the detailed controls");
    // The slot buttons show the processor's current slot, whoever changed it,
    // so a click never toggles them by itself.
    aButton.setClickingTogglesState(false);
    bButton.setClickingTogglesState(false);

    for (auto* button : { &aButton, &bButton, &copyButton, &detailButton })
        addAndMakeVisible(button);
}

TopBar::~TopBar() = default;

void TopBar::setPresetBox(juce::ComboBox* box)
{
    presetBox = box;
    if (box != nullptr)
        addAndMakeVisible(box);
    resized();
}

void TopBar::setBypassToggle(juce::Button* toggle)
{
    bypassToggle = toggle;
    if (toggle != nullptr)
        addAndMakeVisible(toggle);
    resized();
}

void TopBar::resized()
{
    // Every piece takes the full height; removeFrom* cuts each width to what is left.
    auto area = getLocalBounds();
    if (presetBox != nullptr)
        presetBox->setBounds(area.removeFromLeft(presetWidth));
    area.removeFromLeft(slotGap);
    aButton.setBounds(area.removeFromLeft(slotButtonWidth));
    // One pixel to the left, so that A and B share their border.
    bButton.setBounds(area.removeFromLeft(slotButtonWidth).translated(-1, 0));
    area.removeFromLeft(copyGap);
    copyButton.setBounds(area.removeFromLeft(copyWidth));

    detailButton.setBounds(area.removeFromRight(detailWidth));
    area.removeFromRight(rightGap);
    if (bypassToggle != nullptr)
        bypassToggle->setBounds(area.removeFromRight(bypassWidth));

    // With both handed-over controls and a bar 900 wide, COPY ends at 372 and BYPASS starts at
    // 714, so the text gets 384 to 702. The max keeps a narrow bar from giving a negative width.
    statusArea = { copyButton.getRight() + statusMargin, 0, std::max(0, area.getWidth() - 2 * statusMargin),
                   getHeight() };
}

void TopBar::setStatus(const Status& status)
{
    if (status == getStatus())
        return;
    statusText = status.text;
    bypassed = status.bypassed;
    repaint();
}

// Depends on the bypass flag, so badgeBounds measures the word in the same font that paint draws
// it with.
juce::Font TopBar::statusFont() const { return Fonts::get().sans(11.5f, bypassed, 0.1f); }

// The padding leaves 10 on each side of the centred word: a text 70 wide in an area ending at 702
// gives a badge from 612 to 702.
juce::Rectangle<float> TopBar::badgeBounds() const
{
    const float width = statusFont().getStringWidthFloat(statusText) + badgePadding;
    const auto area = statusArea.toFloat();
    return { area.getRight() - width, area.getY(), width, area.getHeight() };
}

void TopBar::paint(juce::Graphics& g)
{
    if (statusText.isEmpty())
        return;

    g.setFont(statusFont());
    if (! bypassed)
    {
        g.setColour(Colours::mute);
        // The last argument lets this note end in an ellipsis when the area is too narrow.
        g.drawText(statusText, statusArea, juce::Justification::centredRight, true);
        return;
    }

    // The badge may reach left of a narrow area: the word is never shortened.
    const auto badge = badgeBounds();
    // The accent pair is read from this LookAndFeel class, hence the cast; under another one, no
    // badge is filled.
    if (auto* look = dynamic_cast<LookAndFeel*>(&getLookAndFeel()))
    {
        g.setColour(look->accent);
        g.fillRect(badge);
        g.setColour(look->onAccent);
    }
    g.drawText(statusText, badge, juce::Justification::centred, false);
}

} // namespace vmui
