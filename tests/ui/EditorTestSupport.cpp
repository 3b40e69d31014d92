/*
 * Brings up the real processor and editor for UI tests and finds controls on the editor's page. A
 * test calls prepare, then openEditor, and only then uses the page or its controls, because those
 * accessors dereference the editor pointer. TearDown drops the editor and puts the shared language
 * flag back.
 */
#include "EditorTestSupport.h"

#include "ui/GuideTexts.h"

#include <cmath>

namespace keldra::test
{
namespace
{
void collect(juce::Component& c, juce::Array<juce::Component*>& all)
{
    // Each child goes in just before its own descendants; the starting component itself is left
    // out.
    for (auto* child : c.getChildren())
    {
        all.add(child);
        collect(*child, all);
    }
}
} // namespace

juce::Array<juce::Component*> pageComponents(VelmoraKeldraEditor& editor)
{
    juce::Array<juce::Component*> all;
    collect(editor.getScrollHost().page, all);
    return all;
}

juce::Component& hinted(VelmoraKeldraEditor& editor, const juce::String& id)
{
    for (auto* c : pageComponents(editor))
        if (c->getProperties()["hintId"].toString() == id)
            return *c;
    // ADD_FAILURE marks the test failed but does not stop it, so a valid reference must still be
    // returned: the page stands in.
    ADD_FAILURE() << "no component with hint id " << id;
    return editor.getScrollHost().page;
}

void EditorFixture::prepare(const juce::AudioChannelSet& layout)
{
    processor.releaseResources();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout);
    buses.outputBuses.add(layout);
    // A failed ASSERT returns from prepare alone, not from the calling test.
    ASSERT_TRUE(processor.setBusesLayout(buses));
    processor.setRateAndBufferSizeDetails(48000.0, 512);
    processor.prepareToPlay(48000.0, 512);
}

void EditorFixture::openEditor(bool detail)
{
    processor.setUiExpanded(detail);
    editor = std::make_unique<VelmoraKeldraEditor>(processor);
}

void EditorFixture::processSine(float peak, int blocks)
{
    const int channels = processor.getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer(channels, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // The phase runs on across blocks: block 1 starts at sample 512, so the sine has no jump
        // at the seam.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i, peak * std::sin(0.07f * static_cast<float>(b * 512 + i)));
        processor.processBlock(buffer, midi);
    }
}

void EditorFixture::TearDown()
{
    editor.reset();
    // The flag is global, so a Japanese setting would otherwise carry over into the next test.
    vmui::guideJapanese() = false;
}

juce::Point<float> EditorFixture::centreOnPage(juce::Component& c)
{
    return page().getLocalPoint(&c, c.getLocalBounds().getCentre().toFloat());
}

} // namespace keldra::test
