/*
 * Builds the Turtle documents that describe an LV2 bundle to a host, each returned as a string: a
 * manifest, the plug-in with its ports, the factory presets and the editor. The text comes from
 * the caller's facts together with the parameter table, the factory presets and the port layout.
 * Small helpers turn floats, strings, file names and units into valid Turtle, and the four
 * document functions join the pieces. The documents refer to each other by URI, so the shared URIs
 * come from helper functions rather than being spelled out twice. No state is kept, so the
 * documents can be built in any order.
 */
#include "lv2/BundleDescription.h"

#include "dsp/FactoryPresets.h"
#include "dsp/ParameterTable.h"
#include "lv2/PortLayout.h"

#include <cctype>
#include <charconv>
#include <sstream>
#include <vector>

namespace keldra::lv2
{
namespace
{
using vmkd::ParameterInfo;
using vmkd::ParameterKind;

// Goes at the head of all four documents. Turtle rejects a name whose prefix is undeclared, so a
// new vocabulary used below needs its line here or its IRI written in full.
constexpr const char* prefixes = R"(@prefix doap:  <http://usefulinc.com/ns/doap#> .
@prefix foaf:  <http://xmlns.com/foaf/0.1/> .
@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .
@prefix opts:  <http://lv2plug.in/ns/ext/options#> .
@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .
@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .
@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .
@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .

)";

// A float as a Turtle decimal: the shortest text that reads back as the same
// float, always with a decimal point.
std::string number(float value)
{
    // Fixed notation has no exponent, so tiny and huge floats get long: the largest has 39 digits
    // and the smallest normal one about 48 characters, which 64 still holds.
    char text[64];
    // std::to_chars ignores the locale, so the separator is a point even where the user's language
    // writes a comma.
    const auto end = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed).ptr;
    std::string result(text, end);
    // Turtle reads digits without a point as an integer: 20 is written "20.0", while 0.5 already
    // has its point and stays "0.5".
    if (result.find('.') == std::string::npos)
        result += ".0";
    return result;
}

// Escapes the quote and the backslash alone, so that neither ends the string nor starts an escape.
// The text has to be free of line breaks, which pass through unchanged and which this form of
// Turtle string cannot hold.
std::string quoted(const std::string& text)
{
    std::string result = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

// A file name as a relative IRI.
std::string escapedFileName(const std::string& name)
{
    std::string result;
    // Taken as unsigned because std::isalnum is undefined for negative values and c >> 4 has to
    // stay within 0..15 as an index. Encoding goes byte by byte: a space (0x20) becomes "%20", and
    // a slash is encoded too, so the argument is a single file name, not a path.
    for (const unsigned char c : name)
    {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_')
        {
            result += static_cast<char>(c);
        }
        else
        {
            constexpr const char* hex = "0123456789ABCDEF";
            result += '%';
            result += hex[c >> 4];
            result += hex[c & 15];
        }
    }
    return result;
}

// Lower-cases letters and digits and folds each run of other characters into one hyphen, with none
// at the start: "Loud & Clear" gives "loud-clear". A trailing run does leave a hyphen: "Pop
// (Wide)" gives "pop-wide-".
std::string slug(const std::string& name)
{
    std::string result;
    for (const unsigned char c : name)
        if (std::isalnum(c))
            result += static_cast<char>(std::tolower(c));
        else if (! result.empty() && result.back() != '-')
            result += '-';
    return result;
}

// The URI hangs on the preset's name and not on its position: reordering the presets keeps it,
// renaming one changes it, and two names with the same slug would share it. The index must be
// below factoryPresetCount.
std::string presetUri(const BundleFacts& facts, int index)
{
    return facts.uri + "#preset-" + slug(vmkd::factoryPresetNames[index]);
}

// An item's position in the list is the value the port takes for it, so the order here has to be
// the parameter's own. A null choices pointer marks the preset parameter.
std::vector<std::string> itemsOf(const ParameterInfo& parameter)
{
    if (parameter.choices != nullptr)
        return { parameter.choices, parameter.choices + parameter.numChoices };
    // The preset choice: the factory presets' names, then "Custom".
    std::vector<std::string> names(vmkd::factoryPresetNames, vmkd::factoryPresetNames + vmkd::factoryPresetCount);
    // Comes last, at value factoryPresetCount, so that the factory presets keep 0 upward, the same
    // numbers presetsTurtle writes for the choice.
    names.emplace_back("Custom");
    return names;
}

// What choosing a factory preset on this layout leaves in a parameter: the
// preset's value, on the parameter's grid (the presets keep percentages as
// fractions, which do not all come back to whole percents).
float presetValueOn(const vmkd::FactoryPreset& preset, const ParameterInfo& parameter, int channels)
{
    return vmkd::onParameterGrid(parameter, vmkd::presetParameterValue(preset, parameter, channels));
}

// The value a fresh instance on this layout starts from: the parameter's
// default, but the auto level target the layout's, which the plug-in moves
// to on its first tick.
float defaultOn(const ParameterInfo& parameter, int channels)
{
    return parameter.index == vmkd::pAlTarget ? vmkd::autoLevelTargetForChannels(channels) : parameter.defaultValue;
}

// The unit of a float parameter: LV2's own where it has one, else one of ours
// that renders the value as the plug-in writes it. The two parameters with a
// text of their own read in dB and seconds above their "OFF" position.
std::string unitOf(const ParameterInfo& parameter)
{
    std::string label = parameter.label;
    if (parameter.text == vmkd::ValueText::fill)
        label = "dB";
    else if (parameter.text == vmkd::ValueText::autoRelease)
        label = "s";

    // No label means no unit, and the caller then leaves out the units:unit statement.
    if (label.empty())
        return {};
    for (const auto& [symbol, unit] : { std::pair { "Hz", "units:hz" }, std::pair { "dB", "units:db" },
                                        std::pair { "ms", "units:ms" }, std::pair { "s", "units:s" },
                                        std::pair { "%", "units:pc" } })
        if (label == symbol)
            return unit;

    // The render text is a printf format: one decimal and the label "LU" give "%.1f LU". A label
    // of "%" alone never gets this far, as it matched units:pc above.
    const std::string render = "%." + std::to_string(parameter.decimals) + "f " + label;
    return "[\n\t\t\ta units:Unit ;\n\t\t\trdfs:label " + quoted(label) + " ;\n\t\t\tunits:symbol " + quoted(label)
           + " ;\n\t\t\tunits:render " + quoted(render) + " ;\n\t\t]";
}

// Writes the inside of one port's node; the caller supplies the brackets around it. Each statement
// ends in a semicolon, which Turtle also allows before the closing bracket, so optional statements
// can be added or dropped freely.
void writeControlPort(std::ostream& out, const ParameterInfo& parameter, int channels)
{
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << parameterPort(parameter.index) << " ;\n"
        << "\t\tlv2:symbol " << quoted(parameter.id) << " ;\n"
        << "\t\tlv2:name " << quoted(parameter.name) << " ;\n"
        << "\t\tlv2:default " << number(defaultOn(parameter, channels)) << " ;\n"
        << "\t\tlv2:minimum " << number(parameter.minimum) << " ;\n"
        << "\t\tlv2:maximum " << number(parameter.maximum) << " ;\n";

    switch (parameter.kind)
    {
        case ParameterKind::boolean:
            out << "\t\tlv2:portProperty lv2:toggled ;\n";
            break;
        case ParameterKind::choice:
        {
            // The scale points form one comma-separated list under a single predicate, valued by
            // position: three items get 0.0, 1.0 and 2.0.
            out << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint ";
            const auto items = itemsOf(parameter);
            for (size_t i = 0; i < items.size(); ++i)
                out << (i == 0 ? "" : " , ") << "[\n\t\t\trdfs:label " << quoted(items[i]) << " ;\n\t\t\trdf:value "
                    << number(static_cast<float>(i)) << " ;\n\t\t]";
            out << " ;\n";
            break;
        }
        case ParameterKind::floating:
        {
            // Whole steps are integers to a host; a range skewed toward its
            // low end is the nearest to a logarithmic one LV2 can say.
            std::vector<std::string> properties;
            if (parameter.interval == 1.0f)
                properties.emplace_back("lv2:integer");
            if (parameter.centre != 0.0f)
                properties.emplace_back("pprop:logarithmic");
            // The first property brings the predicate and later ones a comma. With none, nothing
            // at all is written, since a predicate without an object is not valid Turtle.
            for (size_t i = 0; i < properties.size(); ++i)
                out << (i == 0 ? "\t\tlv2:portProperty " : " , ") << properties[i];
            if (! properties.empty())
                out << " ;\n";
            if (const auto unit = unitOf(parameter); ! unit.empty())
                out << "\t\tunits:unit " << unit << " ;\n";
            // The bottom of the range switches the two off.
            if (parameter.text != vmkd::ValueText::number)
                out << "\t\tlv2:scalePoint [\n\t\t\trdfs:label \"OFF\" ;\n\t\t\trdf:value " << number(parameter.minimum)
                    << " ;\n\t\t] ;\n";
            break;
        }
    }
}

struct Channel
{
    const char* name;
    // Written bare into the document, so it has to be a prefixed name whose prefix is declared in
    // prefixes.
    const char* designation;
};

// Indexed by channel number, so the order ties channel 0 to the left side.
constexpr Channel stereo[stereoChannels] = { { "Left", "pg:left" }, { "Right", "pg:right" } };

// Channels count from 0 but symbols from 1: input channel 0 is "audio_in_1", named "Audio In
// Left". The group IRIs must match the two groups pluginTurtle defines.
void writeAudioPort(std::ostream& out, bool input, int channel, const BundleFacts& facts)
{
    const auto& designation = stereo[channel];
    out << "\t\ta lv2:AudioPort , " << (input ? "lv2:InputPort" : "lv2:OutputPort") << " ;\n"
        << "\t\tlv2:index " << (input ? audioInputPort(channel) : audioOutputPort(channel, stereoChannels)) << " ;\n"
        << "\t\tlv2:symbol \"" << (input ? "audio_in_" : "audio_out_") << (channel + 1) << "\" ;\n"
        << "\t\tlv2:name \"" << (input ? "Audio In " : "Audio Out ") << designation.name << "\" ;\n"
        << "\t\tpg:group <" << facts.uri << (input ? "#input" : "#output") << "> ;\n"
        << "\t\tlv2:designation " << designation.designation << " ;\n";
}

// Reads one dot-separated number, counted from 0: for "2.5.1", part 1 is 5 and part 2 is 1, while
// "2.5" gives 0 for part 2. The piece asked for has to start with a number, as std::stoi throws
// otherwise.
int versionPart(const std::string& version, int part)
{
    std::istringstream parts(version);
    std::string piece;
    for (int i = 0; std::getline(parts, piece, '.'); ++i)
        if (i == part)
            return std::stoi(piece);
    return 0;
}
} // namespace

// Names the editor in the manifest, in the plug-in's ui:ui statement and in the editor's own
// document; a host connects the three by this one string.
std::string editorUri(const std::string& pluginUri) { return pluginUri + ":UI"; }
std::string stateKeyUri(const std::string& pluginUri) { return pluginUri + ":StateString"; }
std::string takenControlsKeyUri(const std::string& pluginUri) { return pluginUri + "#takenControls"; }

// A host reads this document first and follows each rdfs:seeAlso to the details. The plug-in and
// its editor name the same binary.
std::string manifestTurtle(const BundleFacts& facts)
{
    std::ostringstream out;
    out << prefixes;
    out << "<" << facts.uri << ">\n\ta lv2:Plugin ;\n\tlv2:binary <" << escapedFileName(facts.binary)
        << "> ;\n\trdfs:seeAlso <" << pluginFile << "> .\n\n";
    out << "<" << editorUri(facts.uri) << ">\n\ta ui:X11UI ;\n\tlv2:binary <" << escapedFileName(facts.binary)
        << "> ;\n\trdfs:seeAlso <" << editorFile << "> .\n";
    // The label comes from factoryPresetNames, while presetsTurtle labels the same URI from
    // preset.name, so the two names have to agree.
    for (int i = 0; i < vmkd::factoryPresetCount; ++i)
        out << "\n<" << presetUri(facts, i) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << facts.uri
            << "> ;\n\trdfs:label " << quoted(vmkd::factoryPresetNames[i]) << " ;\n\trdfs:seeAlso <" << presetsFile
            << "> .\n";
    return out.str();
}

std::string pluginTurtle(const BundleFacts& facts)
{
    std::ostringstream out;
    out << prefixes;
    out << "<" << facts.uri << "#input>\n\ta pg:StereoGroup , pg:InputGroup ;\n\tlv2:symbol \"input\" ;\n"
        << "\trdfs:label \"Input\" .\n\n";
    out << "<" << facts.uri << "#output>\n\ta pg:StereoGroup , pg:OutputGroup ;\n\tlv2:symbol \"output\" ;\n"
        << "\trdfs:label \"Output\" ;\n\tpg:source <" << facts.uri << "#input> .\n\n";

    out << "<" << facts.uri << ">\n"
        << "\ta lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n"
        << "\tdoap:name " << quoted(facts.name) << " ;\n"
        << "\tdoap:maintainer [\n\t\tfoaf:name " << quoted(facts.maker) << " ;\n\t\tfoaf:homepage <"
        << facts.makerHomepage << "> ;\n\t] ;\n"
        << "\tlv2:minorVersion " << versionPart(facts.version, 1) << " ;\n"
        << "\tlv2:microVersion " << versionPart(facts.version, 2) << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , urid:map ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << editorUri(facts.uri) << "> ;\n"
        << "\tpg:mainInput <" << facts.uri << "#input> ;\n"
        << "\tpg:mainOutput <" << facts.uri << "#output> ;\n"
        << "\tlv2:port [\n";

    // Each pass closes its port and opens the next, which relies on the enabled port following
    // straight after the loop.
    for (const auto& parameter : vmkd::parameterTable())
    {
        writeControlPort(out, parameter, stereoChannels);
        out << "\t] , [\n";
    }

    // Both ports here are connectionOptional, so a host may leave them unconnected and the
    // processor has to accept a null pointer for either.
    out << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << enabledPort << " ;\n"
        << "\t\tlv2:symbol \"enabled\" ;\n"
        << "\t\tlv2:name \"Enabled\" ;\n"
        << "\t\tlv2:designation lv2:enabled ;\n"
        << "\t\tlv2:default 1.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n"
        << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
        << "\t] , [\n"
        << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << latencyPort << " ;\n"
        << "\t\tlv2:symbol \"latency\" ;\n"
        << "\t\tlv2:name \"Latency\" ;\n"
        << "\t\tlv2:designation lv2:latency ;\n"
        << "\t\tlv2:minimum 0.0 ;\n"
        << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
        << "\t\tunits:unit units:frame ;\n";

    // Here the separator comes before each port, since the latency port above is still open; the
    // last output is closed after the loop.
    for (const bool input : { true, false })
        for (int channel = 0; channel < stereoChannels; ++channel)
        {
            out << "\t] , [\n";
            writeAudioPort(out, input, channel, facts);
        }
    out << "\t] .\n";
    return out.str();
}

std::string presetsTurtle(const BundleFacts& facts)
{
    std::ostringstream out;
    out << prefixes;
    const auto& table = vmkd::parameterTable();
    for (int i = 0; i < vmkd::factoryPresetCount; ++i)
    {
        const auto& preset = vmkd::factoryPreset(i);
        out << "<" << presetUri(facts, i) << ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" << facts.uri
            << "> ;\n\trdfs:label " << quoted(preset.name) << " ;\n\tlv2:port [\n";
        // The choice itself, then what choosing it writes; the frame
        // switches (bypass, delta, auto-handoff, level match) stay as they are.
        out << "\t\tlv2:symbol " << quoted(table[vmkd::pPreset].id) << " ;\n\t\tpset:value "
            << number(static_cast<float>(i)) << " ;\n\t]";
        // Symbols are the parameter ids that writeControlPort gave the ports, which is how a host
        // matches values to ports. Values are those for stereo, the layout pluginTurtle describes.
        for (const auto* parameter : vmkd::presetWriteOrder())
            out << " , [\n\t\tlv2:symbol " << quoted(parameter->id) << " ;\n\t\tpset:value "
                << number(presetValueOn(preset, *parameter, stereoChannels)) << " ;\n\t]";
        out << " .\n\n";
    }
    return out.str();
}

// A host that lacks a required feature cannot open the editor. Instance access hands over a
// pointer to the plug-in, so both must live in one process; its IRI is spelled out because
// prefixes has no entry for it.
std::string editorTurtle(const BundleFacts& facts)
{
    std::ostringstream out;
    out << prefixes;
    // The editor runs on the host's interface thread, which the framework's
    // message loop then follows through the idle calls; it reaches the
    // processor through instance access and sits in the host's window.
    out << "<" << editorUri(facts.uri) << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:touch , urid:map , opts:options ;\n"
        << "\tlv2:extensionData ui:idleInterface , ui:resize ;\n"
        << "\topts:supportedOption ui:scaleFactor .\n";
    return out.str();
}

} // namespace keldra::lv2
