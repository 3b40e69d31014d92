#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <vector>

// The built plug-in binaries, loaded the way a host loads them, through the
// framework's own hosting classes.
namespace keldra::test
{

enum class HostedFormat
{
    vst3,
    lv2
};

inline const std::vector<HostedFormat>& hostedFormats()
{
    static const std::vector<HostedFormat> formats { HostedFormat::vst3, HostedFormat::lv2 };
    return formats;
}

std::string formatName(HostedFormat format);

// The bundles the build produced.
juce::File builtBundle(HostedFormat format);

// A folder to hand the LV2 host as its search path: our bundle (linked in)
// beside a minimal bundle of another plug-in, as on any machine with LV2
// plug-ins installed. Removed with the object.
class LV2SearchFolder
{
public:
    explicit LV2SearchFolder(const juce::File& ourBundle);
    ~LV2SearchFolder();
    LV2SearchFolder(const LV2SearchFolder&) = delete;
    LV2SearchFolder& operator=(const LV2SearchFolder&) = delete;

    const juce::File& getFolder() const noexcept { return folder; }

    static const char* otherPluginUri();

private:
    juce::File folder;
};

struct HostedPlugin
{
    std::unique_ptr<LV2SearchFolder> searchFolder; // outlives the instance
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::StringArray urisFound; // LV2: every plug-in the scan listed
};

// Loads the plug-in from a bundle: a VST3 bundle by its path, an LV2 bundle
// by our URI after scanning the folder that holds it. Returns an empty text
// on success, otherwise what went wrong.
std::string loadHostedPlugin(HostedFormat format, const juce::File& bundle, HostedPlugin& loaded);

// The built bundle; an LV2 one from a search folder shared with another plug-in.
std::string loadBuiltPlugin(HostedFormat format, HostedPlugin& loaded);

// Another maker's LV2 plug-in, installed on the system's LV2 path, by its URI.
std::string loadInstalledLV2Plugin(const juce::String& uri, HostedPlugin& loaded);

// The plug-in's own parameters as the host lists them; wrappers may add a
// host bypass parameter of their own, which is not one of ours.
juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance);

// The host's parameter with the plug-in's name for it ("Preset", "Lim Ceiling", ...).
juce::AudioProcessorParameter* hostParameterNamed(juce::AudioPluginInstance& instance, const juce::String& name);

} // namespace keldra::test
