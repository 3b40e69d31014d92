#include "lv2/EditorInstance.h"

#include "lv2/PluginInstance.h"
#include "lv2/PortLayout.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <cmath>
#include <functional>
#include <limits>

namespace keldra::lv2
{

// The component in the host's window that holds the editor and follows its size.
class EditorInstance::Window : public juce::Component, private juce::ComponentListener
{
public:
    Window(VelmoraKeldraProcessor& processorToEdit, LV2UI_Widget parent, float scaleFactor,
           std::function<void(int, int)> tellHostSize)
        : processor(processorToEdit),
          editor(processor.createEditorIfNeeded()),
          hostSize(std::move(tellHostSize))
    {
        if (editor == nullptr)
            return;
        setOpaque(true);
        addAndMakeVisible(*editor);
        editor->setScaleFactor(scaleFactor);
        fitEditor();
        addToDesktop(0, parent);
        editor->addComponentListener(this);
        setVisible(true);
    }

    ~Window() override
    {
        if (editor == nullptr)
            return;
        editor->removeComponentListener(this);
        processor.editorBeingDeleted(editor.get());
    }

    // The editor sizes itself to what it is given, within its limits.
    void setSizeFromHost(int width, int height)
    {
        const juce::ScopedValueSetter<bool> fromHost(hostIsResizing, true);
        setSize(width, height);
    }

private:
    void fitEditor()
    {
        const auto bounds = getLocalArea(editor.get(), editor->getLocalBounds());
        setSize(bounds.getWidth(), bounds.getHeight());
        if (hostSize)
            hostSize(bounds.getWidth(), bounds.getHeight());
    }

    void resized() override
    {
        if (editor == nullptr)
            return;
        const juce::ScopedValueSetter<bool> fromHost(hostIsResizing, true);
        const auto area = editor->getLocalArea(this, getLocalBounds());
        editor->setBoundsConstrained({ area.getWidth(), area.getHeight() });
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    // The editor changed its own size (its view switch, a drag of its corner).
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && ! hostIsResizing)
            fitEditor();
    }

    VelmoraKeldraProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<void(int, int)> hostSize;
    bool hostIsResizing = false;
};

EditorInstance::EditorInstance(PluginInstance& pluginToEdit, LV2UI_Write_Function writeFunction,
                               LV2UI_Controller hostController, LV2UI_Widget parent, LV2UI_Widget* widget,
                               const LV2UI_Resize* hostResize, const LV2UI_Touch* hostTouch, float scaleFactor)
    : plugin(pluginToEdit),
      write(writeFunction),
      controller(hostController),
      touch(hostTouch)
{
    written.fill(std::numeric_limits<float>::quiet_NaN());
    auto& processor = plugin.getProcessor();
    const auto& all = processor.getParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        parameters[i] = dynamic_cast<juce::RangedAudioParameter*>(all[static_cast<int>(i)]);
        if (parameters[i] != nullptr)
            parameters[i]->addListener(this);
    }

    std::function<void(int, int)> tellHostSize;
    if (hostResize != nullptr && hostResize->ui_resize != nullptr)
        tellHostSize = [hostResize](int width, int height) {
            hostResize->ui_resize(hostResize->handle, width, height);
        };
    window = std::make_unique<Window>(processor, parent, scaleFactor, std::move(tellHostSize));
    *widget = window->getWindowHandle();

    // Whatever the processor changed while no editor was open reaches the host now.
    writeChangedControls();
}

EditorInstance::~EditorInstance()
{
    window.reset();
    for (auto* parameter : parameters)
        if (parameter != nullptr)
            parameter->removeListener(this);
}

int EditorInstance::resizeFromHost(int width, int height)
{
    window->setSizeFromHost(width, height);
    return 0;
}

void EditorInstance::idle()
{
    eventLoop->processPendingEvents();
    writeChangedControls();
}

void EditorInstance::writeChangedControls()
{
    auto& handOver = plugin.getProcessor().getHostValueHandOver();
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        const auto index = static_cast<vmkd::ParameterIndex>(i);
        float handed = 0.0f;
        const float host = plugin.takenControl(index);
        // A value of the host's on its way in, or a host that has not run
        // the plug-in yet: the host's is the newer, nothing goes out.
        if (parameter == nullptr || handOver.pending(index, handed) || std::isnan(host))
            continue;

        const float hostOnGrid = parameter->convertFrom0to1(parameter->convertTo0to1(host));
        if (written[i] == hostOnGrid)
            written[i] = std::numeric_limits<float>::quiet_NaN(); // the host has it
        const float current = parameter->convertFrom0to1(parameter->getValue());
        const float hostWillHold = std::isnan(written[i]) ? hostOnGrid : written[i];
        if (current != hostWillHold)
        {
            write(controller, parameterPort(index), sizeof(float), 0, &current);
            written[i] = current;
        }
    }
}

// The host records automation between a control's touch and its release; the
// value the gesture ended on goes out before the release does.
void EditorInstance::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (touch == nullptr || touch->touch == nullptr || messageManager == nullptr
        || ! messageManager->isThisTheMessageThread() || parameterIndex < 0 || parameterIndex >= vmkd::parameterCount)
        return;

    const auto port = parameterPort(static_cast<vmkd::ParameterIndex>(parameterIndex));
    if (! gestureIsStarting)
        writeChangedControls();
    touch->touch(touch->handle, port, gestureIsStarting);
}

} // namespace keldra::lv2
