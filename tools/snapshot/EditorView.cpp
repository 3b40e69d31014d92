/*
 * Builds a processor and its editor for a picture, and feeds the processor demo audio so that the
 * meters have something to show. The constructor plays the demo, sets the view and language,
 * creates the editor, refreshes its meters and then shows the hint. Later calls to advance()
 * continue from the stored demo position, so the audio runs on without a jump.
 */
#include "EditorView.h"

#include "render/DemoProgramme.h"
#include "render/Renderer.h"

#include "ui/GuideTexts.h"

namespace keldra::snapshot
{
namespace
{
constexpr int blockSize = 512;

const render::DemoProgramme& demoProgramme()
{
    // Made on the first call and kept, so the constructor and each advance() read the same
    // samples.
    static const auto demo = render::makeDemoProgramme();
    return demo;
}

// Loops the stereo demo over as many seconds as asked, from frame start on;
// every channel of a wider layout takes the demo's left or right channel in
// turn. Returns the frame after the last one played.
size_t runDemo(VelmoraKeldraProcessor& processor, int channels, double seconds, size_t start)
{
    const auto& demo = demoProgramme();
    const auto demoFrames = demo.interleaved.size() / static_cast<size_t>(render::DemoProgramme::channels);
    const auto total = static_cast<size_t>(seconds * render::DemoProgramme::sampleRate);

    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    for (size_t done = 0; done < total; done += blockSize)
    {
        const int frames = static_cast<int>(std::min<size_t>(blockSize, total - done));
        // The last block may be shorter: 1300 frames run as 512, 512 and 276. The final argument
        // lets the buffer shrink without reallocating.
        buffer.setSize(channels, frames, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
            {
                const auto frame = (start + done + static_cast<size_t>(i)) % demoFrames;
                buffer.setSample(c, i, demo.interleaved[frame * 2 + static_cast<size_t>(c % 2)]);
            }
        processor.processBlock(buffer, midi);
    }
    // Wrapped to stay inside the demo: with 1000 demo frames, start 900 and 300 played, the next
    // start is 200.
    return (start + total) % demoFrames;
}
} // namespace

EditorView::EditorView(const EditorScene& scene)
    : processor(render::createProcessor(layoutForChannels(scene.channels), render::DemoProgramme::sampleRate,
                                        blockSize, nullptr, std::nullopt, {})),
      channels(scene.channels)
{
    if (scene.demoSeconds > 0.0)
        demoPosition = runDemo(*processor, channels, scene.demoSeconds, 0);

    // View and language are set before the editor is created, so whatever it reads while being
    // built already matches the scene.
    processor->setUiExpanded(scene.detail);
    vmui::guideJapanese() = scene.japanese;
    editor.reset(dynamic_cast<VelmoraKeldraEditor*>(processor->createEditorIfNeeded()));
    editor->refreshMeters();
    if (scene.hoverId.isNotEmpty())
        editor->showHint(scene.hoverId);
}

// Reverse declaration order would delete the editor first as well; the explicit reset keeps that
// true if the members are ever reordered.
EditorView::~EditorView() { editor.reset(); }

juce::Component& EditorView::page() { return editor->getScrollHost().page; }

void EditorView::advance(double seconds)
{
    demoPosition = runDemo(*processor, channels, seconds, demoPosition);
    editor->refreshMeters();
}

bool isKnownHintId(const juce::String& id)
{
    juce::String english, japanese;
    // An id counts as known by its English text alone; the Japanese one is not examined.
    vmui::hintFor(id, english, japanese);
    return english.isNotEmpty();
}

} // namespace keldra::snapshot
