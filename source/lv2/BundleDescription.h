#pragma once

#include <string>

// The LV2 bundle's description, written at build time from the parameter
// table and the factory presets: what a host reads before it loads the
// binary (ports, ranges, defaults, units, the host's bypass and latency
// ports, port groups, presets, the editor). Standard C++ only.
namespace keldra::lv2
{

struct BundleFacts
{
    std::string uri;           // the plug-in's URI; the editor's and the presets' URIs derive from it
    std::string name;          // the product's name
    std::string maker;         // the maker's name
    std::string makerHomepage; // the maker's web site
    std::string binary;        // the module's file name within the bundle
    std::string version;       // major.minor.micro
};

// The editor's URI, derived from the plug-in's; it is the one the bundles
// built on the framework's wrapper used.
std::string editorUri(const std::string& pluginUri);

// The state key under which the saved document travels, as a string of the
// framework's base-64 form of the processor's state: the key and the form of
// the bundles built on the framework's wrapper, whose saved sessions restore.
std::string stateKeyUri(const std::string& pluginUri);

// The state key of the control-port values the plug-in had taken when the
// state was saved (see PluginInstance).
std::string takenControlsKeyUri(const std::string& pluginUri);

// The contents of the bundle's files, by file name.
std::string manifestTurtle(const BundleFacts& facts);
std::string pluginTurtle(const BundleFacts& facts);
std::string presetsTurtle(const BundleFacts& facts);
std::string editorTurtle(const BundleFacts& facts);

inline constexpr const char* pluginFile = "dsp.ttl";
inline constexpr const char* presetsFile = "presets.ttl";
inline constexpr const char* editorFile = "ui.ttl";

} // namespace keldra::lv2
