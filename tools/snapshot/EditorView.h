#pragma once

#include "processor/PluginProcessor.h"
#include "ui/PluginEditor.h"

#include <memory>

namespace keldra::snapshot
{

struct EditorScene
{
    bool detail = false;
    int channels = 2;          // the layout the processor is prepared with
    double demoSeconds = 0.0;  // of the built-in demo, run first so the meters hold values
    bool japanese = false;
    juce::String hoverId;      // the hint shown; empty for the idle text
};

// The real processor, prepared on the scene's layout, and its real editor,
// one meter refresh after the demo ran through it. The editor is deleted
// before the processor.
class EditorView
{
public:
    explicit EditorView(const EditorScene& scene);
    ~EditorView();

    // The scrolling page at its logical size: what the window shows when it
    // is large enough.
    juce::Component& page();
    VelmoraKeldraEditor& getEditor() { return *editor; }

    // Plays the demo on for this long, from where it stopped, and gives the
    // editor one meter refresh: what one timer tick sees.
    void advance(double seconds);

private:
    std::unique_ptr<VelmoraKeldraProcessor> processor;
    std::unique_ptr<VelmoraKeldraEditor> editor;
    int channels = 2;
    size_t demoPosition = 0;
};

// Whether the guide has a text for this hint id.
bool isKnownHintId(const juce::String& id);

} // namespace keldra::snapshot
