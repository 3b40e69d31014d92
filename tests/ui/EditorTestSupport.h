#pragma once

#include "UiTestSupport.h"

#include "ui/PluginEditor.h"

#include <memory>

namespace keldra::test
{

// The component on the editor's page whose "hintId" is id; fails the test when there is none.
juce::Component& hinted(VelmoraKeldraEditor& editor, const juce::String& id);

// Every component on the page, depth first.
juce::Array<juce::Component*> pageComponents(VelmoraKeldraEditor& editor);

// The real processor prepared on a layout, and its editor in the chosen view.
struct EditorFixture : ProcessorFixture
{
    std::unique_ptr<VelmoraKeldraEditor> editor;

    void prepare(const juce::AudioChannelSet& layout);
    void openEditor(bool detail);
    // A block of a sine at the given peak on every channel.
    void processSine(float peak, int blocks = 1);

    void TearDown() override;

    juce::Component& page() { return editor->getScrollHost().page; }
    juce::Component& hinted(const juce::String& id) { return keldra::test::hinted(*editor, id); }
    // Where c's centre lies on the page.
    juce::Point<float> centreOnPage(juce::Component& c);
};

} // namespace keldra::test
