#include "support/HostedPlugin.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace keldra::test
{
namespace
{
// Minimal description of another plug-in: enough for a scan to list it,
// never instantiated.
constexpr const char* otherUri = "https://keldra.test/other-plugin";

constexpr const char* otherManifest = R"(@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<https://keldra.test/other-plugin>
	a lv2:Plugin ;
	lv2:binary <other.so> ;
	rdfs:seeAlso <other.ttl> .
)";

constexpr const char* otherDescription = R"(@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .

<https://keldra.test/other-plugin>
	a lv2:Plugin, lv2:AmplifierPlugin ;
	doap:name "Other Plug-in" ;
	lv2:port [
		a lv2:AudioPort, lv2:InputPort ;
		lv2:index 0 ;
		lv2:symbol "in" ;
		lv2:name "In"
	] , [
		a lv2:AudioPort, lv2:OutputPort ;
		lv2:index 1 ;
		lv2:symbol "out" ;
		lv2:name "Out"
	] .
)";

// The plug-in modules this process has mapped, by their real paths.
std::set<std::string> mappedModules()
{
    std::set<std::string> modules;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (const auto slash = line.find('/'); slash != std::string::npos)
            modules.insert(line.substr(slash));
    return modules;
}

// A host that finds our URI in two bundles keeps the first one it scanned,
// and the framework's LV2 host always scans the system's folders first. A
// copy of ours installed there would be tested in place of the build; say so
// rather than test the wrong binary. Empty when the bundle's module is mapped.
std::string moduleNotLoadedFrom(const juce::File& bundle, const std::string& moduleName)
{
    const auto expected = std::filesystem::canonical(bundle.getFullPathName().toStdString()).string() + "/";
    std::string others;
    for (const auto& module : mappedModules())
    {
        if (std::filesystem::path(module).filename() != moduleName)
            continue;
        if (module.rfind(expected, 0) == 0)
            return {};
        others += " " + module;
    }
    return "the host did not load " + moduleName + " from " + expected + (others.empty() ? "" : "; it loaded" + others);
}
// The one plug-in the format finds for the identifier, instantiated.
std::string instantiate(const juce::String& identifier, HostedPlugin& loaded)
{
    juce::OwnedArray<juce::PluginDescription> found;
    loaded.format->findAllTypesForFile(found, identifier);
    if (found.size() != 1)
        return std::to_string(found.size()) + " plug-ins found for " + identifier.toStdString();
    loaded.description = *found[0];

    juce::String error;
    loaded.instance = loaded.format->createInstanceFromDescription(loaded.description, 48000.0, 512, error);
    if (loaded.instance == nullptr)
        return "could not create an instance: " + error.toStdString();
    return {};
}
} // namespace

std::string formatName(HostedFormat format) { return format == HostedFormat::vst3 ? "VST3" : "LV2"; }

juce::File builtBundle(HostedFormat format)
{
    if (format == HostedFormat::vst3)
        // .../Velmora Keldra.vst3/Contents/<arch>/Velmora Keldra.so
        return juce::File(KELDRA_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
    return juce::File(KELDRA_LV2_BINARY_DIR);
}

// Named after the process: test programs run side by side, and a name that
// was free when one looked may be another's by the time it creates it.
LV2SearchFolder::LV2SearchFolder(const juce::File& ourBundle)
    : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getNonexistentChildFile("keldra-lv2-path-" + juce::String(::getpid()) + "-", {}, false))
{
    folder.createDirectory();
    ourBundle.createSymbolicLink(folder.getChildFile(ourBundle.getFileName()), true);
    const auto other = folder.getChildFile("other.lv2");
    other.createDirectory();
    other.getChildFile("manifest.ttl").replaceWithText(otherManifest);
    other.getChildFile("other.ttl").replaceWithText(otherDescription);
}

LV2SearchFolder::~LV2SearchFolder() { folder.deleteRecursively(false); }

const char* LV2SearchFolder::otherPluginUri() { return otherUri; }

std::string loadHostedPlugin(HostedFormat format, const juce::File& bundle, HostedPlugin& loaded)
{
    if (! bundle.exists())
        return "no bundle at " + bundle.getFullPathName().toStdString();

    juce::String identifier = bundle.getFullPathName();
    if (format == HostedFormat::vst3)
    {
        loaded.format = std::make_unique<juce::VST3PluginFormat>();
    }
    else
    {
        // The scan lists every plug-in of the system's LV2 path as well as
        // those of the folder given; ours is the one with our URI.
        loaded.format = std::make_unique<juce::LV2PluginFormat>();
        loaded.urisFound = loaded.format->searchPathsForPlugins(
            juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false, false);
        identifier = JucePlugin_LV2URI;
    }

    if (auto error = instantiate(identifier, loaded); ! error.empty())
        return error;

    return moduleNotLoadedFrom(bundle, format == HostedFormat::vst3 ? "Velmora Keldra.so" : "libVelmora Keldra.so");
}

std::string loadBuiltPlugin(HostedFormat format, HostedPlugin& loaded)
{
    auto bundle = builtBundle(format);
    if (format == HostedFormat::lv2)
    {
        loaded.searchFolder = std::make_unique<LV2SearchFolder>(bundle);
        bundle = loaded.searchFolder->getFolder().getChildFile(bundle.getFileName());
    }
    return loadHostedPlugin(format, bundle, loaded);
}

std::string loadInstalledLV2Plugin(const juce::String& uri, HostedPlugin& loaded)
{
    // The format reads the system's LV2 path when it is made; a search of
    // it again would only load every bundle twice.
    loaded.format = std::make_unique<juce::LV2PluginFormat>();
    return instantiate(uri, loaded);
}

juce::Array<juce::AudioProcessorParameter*> ownParameters(juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* p : instance.getParameters())
        if (p != instance.getBypassParameter())
            own.add(p);
    return own;
}

juce::AudioProcessorParameter* hostParameterNamed(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : ownParameters(instance))
        if (p->getName(64) == name)
            return p;
    return nullptr;
}

} // namespace keldra::test
