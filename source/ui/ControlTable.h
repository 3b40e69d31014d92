#pragma once

#include "ui/PageState.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace vmui
{

// What a row of the control table builds.
enum class ControlKind
{
    knob,         // a Knob of the detail view's stages
    compactKnob,  // a Knob in the small style of the compact view
    toggle,       // a Toggle drawn in ink
    dangerToggle, // a Toggle in the danger role: the bypass
    segment,      // a ChoiceSegment of the parameter's own choices
    button        // a text button for an action of the editor's own
};

// The views a control shows in.
enum class ControlPage
{
    both,
    detail
};

// The part of the page a control belongs to. The meter panel hangs from the
// page's right edge, and its controls with it; the top bar places its own.
enum class ControlSection
{
    topBar,
    stageCards,
    autoLevel,
    handoff,
    meterPanel,
    dynamicEq,
    compressor,
    limiter
};

struct ControlRow
{
    // The parameter the control is bound to and its hint id; an action's hint
    // id ("act:resetClip") where it is bound to none.
    const char* id;
    ControlKind kind;
    ControlPage page;
    ControlSection section;
    // The knob's caption, the toggle's or button's text (UTF-8).
    const char* text;
    // Where it sits, in page units: from the page's top left, or in the meter
    // panel's section from the panel's left edge. An empty detail box means
    // the same place as in the compact view; the boxes of a control the top
    // bar places are both empty.
    juce::Rectangle<int> compact;
    juce::Rectangle<int> detail;
    // The unit a knob's value box shows where the parameter's text lacks it.
    const char* unit = "";
    // The hint id where it differs from the parameter's: the bypass is an action of the top bar.
    const char* hintId = nullptr;
};

// Every control on the page, in the order the editor builds them: the
// compact view's, then the detail view's stage by stage.
const std::vector<ControlRow>& controlTable();

// The id the control guide knows the control by.
const char* hintIdOf(const ControlRow& control);

// Where the control goes on a page of this geometry; nothing where the page
// does not place it: the top bar's, and the detail view's in the compact
// view, where they stay hidden with their last bounds.
std::optional<juce::Rectangle<int>> placeOnPage(const ControlRow& control, const PageGeometry& geometry);

} // namespace vmui
