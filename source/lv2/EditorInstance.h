#pragma once

#include "dsp/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/ui/ui.h>

#include <array>
#include <memory>

namespace juce
{
class HostDrivenEventLoop;
}

namespace keldra::lv2
{

class PluginInstance;

// The plug-in's own editor in an LV2 host's window. The host's interface
// thread becomes the framework's message thread while an editor is open and
// drives its loop through the idle calls.
//
// The host owns the values of the control ports and hears of a change only
// from here: every idle call writes the parameters that now differ from what
// the host's ports hold (a knob turned in the editor, a preset applied, the
// switch to "Custom") into the host's controls, inside the editor's gestures.
class EditorInstance : private juce::AudioProcessorParameter::Listener
{
public:
    EditorInstance(PluginInstance& plugin, LV2UI_Write_Function write, LV2UI_Controller controller,
                   LV2UI_Widget parent, LV2UI_Widget* widget, const LV2UI_Resize* hostResize,
                   const LV2UI_Touch* touch, float scaleFactor);
    ~EditorInstance() override;
    EditorInstance(const EditorInstance&) = delete;
    EditorInstance& operator=(const EditorInstance&) = delete;

    // The host asks for a size (ui:resize).
    int resizeFromHost(int width, int height);
    // ui:idleInterface.
    void idle();

private:
    class Window;

    void writeChangedControls();
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

    // First, so that the editor is gone before the loop goes back to its own thread.
    juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
    PluginInstance& plugin;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2UI_Touch* const touch;
    std::array<juce::RangedAudioParameter*, vmkd::parameterCount> parameters {};
    // The value last written to each of the host's controls while the host
    // has not yet passed it back to the plug-in; NaN when none is on its way.
    std::array<float, vmkd::parameterCount> written {};
    std::unique_ptr<Window> window;
};

} // namespace keldra::lv2
