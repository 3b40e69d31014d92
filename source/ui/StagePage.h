#pragma once

#include "ui/PageState.h"
#include "ui/PageTexts.h"

#include <juce_graphics/juce_graphics.h>

// The painted parts of the editor's page behind its controls, each drawn
// from the page state alone, in the order the page painter calls them.
namespace vmui
{

// The rule under the top bar and, for beds, the caption naming the bed.
void paintPageHeading(juce::Graphics& g, const PageState& state);

// The readout row: crest factor, safe-clip amount, total gain reduction.
void paintReadouts(juce::Graphics& g, const PageState& state);
// One readout: caption, large value with its unit on the same baseline, note.
void drawReadoutCell(juce::Graphics& g, float x, float width, const Readout& readout, juce::Colour accent);

// The three stage cards and the arrows of the signal path between them.
void paintStageCards(juce::Graphics& g, const PageState& state);

// The gain-riding strip: the auto level's gain, its state and its bar.
void paintGainRiding(juce::Graphics& g, const PageState& state);

// The auto-handoff shares of the three stages.
void paintHandoffShares(juce::Graphics& g, const PageState& state);

// Compact view: the line that points to the detail view.
void paintCompactPointer(juce::Graphics& g, const PageState& state);

// Detail view: section headers, the EQ status line, the signal-flow column and the stream line.
void paintDetailSections(juce::Graphics& g, const PageState& state);

// Both views: format, rate and latency, the controls' help line and the maker's name.
void paintFooter(juce::Graphics& g, const PageState& state);

// Where each part changes, for repainting only what a tick changed.
juce::Rectangle<float> headingArea(const PageGeometry& geometry);
juce::Rectangle<float> readoutsArea(const PageGeometry& geometry);
juce::Rectangle<float> stageCardsArea(const PageGeometry& geometry);
juce::Rectangle<float> gainRidingArea(const PageGeometry& geometry);
juce::Rectangle<float> handoffSharesArea(const PageGeometry& geometry);
juce::Rectangle<float> eqStatusArea(const PageGeometry& geometry);
juce::Rectangle<float> signalFlowArea(const PageGeometry& geometry);
juce::Rectangle<float> footerArea(const PageGeometry& geometry);

} // namespace vmui
