// The module's two LV2 entry points: the plug-in and its editor.
#include "lv2/BundleDescription.h"
#include "lv2/EditorInstance.h"
#include "lv2/Features.h"
#include "lv2/PluginInstance.h"

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>

#include <cstring>

namespace keldra::lv2
{
namespace
{
// The host holds each instance as an untyped pointer and hands it back with every call. The cast
// is valid because instantiate returned exactly this type.
PluginInstance& instanceOf(LV2_Handle handle) { return *static_cast<PluginInstance*>(handle); }
EditorInstance& editorOf(LV2UI_Handle handle) { return *static_cast<EditorInstance*>(handle); }

// A failure to build an instance (memory, most likely) is the host's to
// hear of as no instance, never an exception through its C call.
template <typename Make>
auto* orNull(Make&& make) noexcept
{
    try
    {
        return make();
    }
    catch (...)
    {
        // A null of the pointer type that make returns, so that both return statements give auto*
        // the same type to deduce.
        return decltype(make())(nullptr);
    }
}

const LV2_State_Interface stateInterface {
    [](LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
       const LV2_Feature* const*) { return instanceOf(handle).save(store, state); },
    [](LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
       const LV2_Feature* const*) { return instanceOf(handle).restore(retrieve, state); },
};

// The fields are filled by position, so the functions must stay in the order LV2_Descriptor
// declares them, with null holding the place of deactivate.
const LV2_Descriptor pluginDescriptor {
    JucePlugin_LV2URI,
    [](const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle {
        return orNull([&] { return new PluginInstance(sampleRate, features); });
    },
    [](LV2_Handle handle, uint32_t port, void* data) { instanceOf(handle).connect(port, data); },
    [](LV2_Handle handle) { instanceOf(handle).activate(); },
    [](LV2_Handle handle, uint32_t frames) { instanceOf(handle).run(frames); },
    nullptr, // deactivate: nothing to give back until the next activate
    [](LV2_Handle handle) { delete static_cast<PluginInstance*>(handle); },
    [](const char* uri) -> const void* {
        // The host asks for extensions by URI; null tells it that the plug-in does not have the
        // one asked for.
        return std::strcmp(uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr;
    },
};

// The host's display scale for the editor, 1 when it gives none.
float scaleFactorFrom(const LV2_Feature* const* features)
{
    // Option keys and types are numbers that the host's own map hands out, so the options cannot
    // be read without the map.
    const auto* map = featureData<const LV2_URID_Map*>(features, LV2_URID__map);
    const auto* options = featureData<const LV2_Options_Option*>(features, LV2_OPTIONS__options);
    if (map == nullptr || options == nullptr)
        return 1.0f;
    const auto scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
    const auto atomFloat = map->map(map->handle, LV2_ATOM__Float);
    // The options are an array without a count; an entry whose key is zero ends it.
    for (const auto* option = options; option->key != 0; ++option)
        if (option->key == scaleFactor && option->type == atomFloat && option->size == sizeof(float)
            && option->value != nullptr)
        {
            // Copied bytewise, so the host's pointer need not be aligned for a float. The
            // comparison is false for zero, negatives and NaN alike: 2.0 gives 2.0, while 0 or NaN
            // gives 1.
            float value = 1.0f;
            std::memcpy(&value, option->value, sizeof(float));
            return value > 0.0f ? value : 1.0f;
        }
    return 1.0f;
}

const LV2UI_Idle_Interface idleInterface { [](LV2UI_Handle handle) {
    editorOf(handle).idle();
    // Zero asks the host to go on calling; any other value would tell it that the editor has
    // closed.
    return 0;
} };

// The handle field stays null because, for a resize interface the editor offers, the host passes
// the editor's own handle as the first argument.
const LV2UI_Resize resizeInterface { nullptr, [](LV2UI_Feature_Handle handle, int width, int height) {
                                        return editorOf(handle).resizeFromHost(width, height);
                                    } };

const std::string& editorUriText()
{
    // The descriptor keeps only the character pointer, so the string has to live as long as the
    // module. Built on first use, it is ready when the descriptor's initialisation asks for it.
    static const auto uri = editorUri(JucePlugin_LV2URI);
    return uri;
}

const LV2UI_Descriptor editorDescriptor {
    editorUriText().c_str(),
    [](const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
       LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle {
        // Holding the loop across the construction makes the host's thread
        // the message thread before the editor is built on it.
        const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
        // Instance access delivers the pointer that the plug-in's instantiate returned, so the
        // editor works on the live instance and needs to share its process.
        auto* plugin = featureData<PluginInstance*>(features, LV2_INSTANCE_ACCESS_URI);
        auto* parent = featureData<LV2UI_Widget>(features, LV2_UI__parent);
        // These four are required, and the check comes before anything is built. Resize and touch
        // are optional: they go on as null, and EditorInstance tests them before use.
        if (plugin == nullptr || parent == nullptr || widget == nullptr || write == nullptr)
            return nullptr;
        return orNull([&] {
            return new EditorInstance(*plugin, write, controller, parent, widget,
                                      featureData<const LV2UI_Resize*>(features, LV2_UI__resize),
                                      featureData<const LV2UI_Touch*>(features, LV2_UI__touch),
                                      scaleFactorFrom(features));
        });
    },
    [](LV2UI_Handle handle) {
        // Without this second hold, the editor's own reference could be the last one and end the
        // loop in the middle of the deletion. Here it outlives the delete.
        const juce::SharedResourcePointer<juce::HostDrivenEventLoop> eventLoop;
        delete static_cast<EditorInstance*>(handle);
    },
    // The editor follows the processor itself; the host's port events add nothing.
    [](LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
    [](const char* uri) -> const void* {
        if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp(uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        return nullptr;
    },
};
} // namespace
} // namespace keldra::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    // Hosts count the index up from 0 until they get null, so index 1 ends the list.
    return index == 0 ? &keldra::lv2::pluginDescriptor : nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &keldra::lv2::editorDescriptor : nullptr;
}
