/*
 * Turns the text of --set options, preset names and saved-state files into values the processor
 * takes, and applies them to it. An assignment is resolved against vmkd::parameterTable() into the
 * table's own ID and a value in plain units, with no processor at hand; applySettings later writes
 * it through the processor's parameter, normalised to 0..1. IDs, items, switch words and preset
 * names are matched through comparable(), numbers are read by parseNumber(). Text that cannot be
 * resolved ends in a usage error and an unusable state file in a runtime error, while a --set
 * number outside its range is clamped with a warning. Nothing is kept here between calls.
 */
#include "ParameterSettings.h"

#include "RenderOptions.h"

#include "dsp/FactoryPresets.h"
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "processor/StateDocument.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace keldra::render
{
namespace
{
// A saved state is a few kilobytes; anything far larger is not one.
constexpr size_t maximumStateBytes = 16 << 20;

// Strips the ends and keeps inner blanks, so " 5 RMS " becomes "5 RMS". Text of blanks alone gives
// an empty string.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Case and spaces ignored, so "90hz" finds "90 Hz" and "5rms" finds "5 RMS".
std::string comparable(const std::string& text)
{
    std::string key;
    // The casts to unsigned char are required: isspace and tolower are undefined for a negative
    // char, which a UTF-8 byte is where char is signed.
    for (const char c : text)
        if (! std::isspace(static_cast<unsigned char>(c)))
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// %g prints up to six significant digits without trailing zeros, so 20.0 reads "20" and 0.5 reads
// "0.5".
std::string numberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// The number must be the whole text: " 4.5 " passes, "4.5 dB" does not. No value, rather than 0,
// marks a failure, so callers can tell it from a typed "0".
std::optional<double> parseNumber(const std::string& text)
{
    const auto t = trimmed(text);
    if (t.empty())
        return std::nullopt;
    // strtod sets errno on a range error but does not reset it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(t.c_str(), &end);
    // The end pointer catches trailing text and text without a number, ERANGE catches "1e999", and
    // isfinite catches the "inf" and "nan" that strtod accepts.
    if (end != t.c_str() + t.size() || errno == ERANGE || ! std::isfinite(value))
        return std::nullopt;
    return value;
}

// An item's position in this list is the parameter's value, so the order matters as much as the
// names. A table entry without choices of its own takes its items from keldra::presetChoices().
std::vector<std::string> choiceItems(const vmkd::ParameterInfo& info)
{
    std::vector<std::string> items;
    if (info.choices != nullptr)
    {
        for (int i = 0; i < info.numChoices; ++i)
            items.emplace_back(info.choices[i]);
    }
    else
    {
        for (const auto& name : keldra::presetChoices())
            items.push_back(name.toStdString());
    }
    return items;
}

std::string joined(const std::vector<std::string>& items, bool quote)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i > 0 ? ", " : "") + (quote ? inQuotes(items[i]) : items[i]);
    return text;
}

std::string validIds()
{
    std::vector<std::string> ids;
    for (const auto& p : vmkd::parameterTable())
        ids.emplace_back(p.id);
    return joined(ids, false);
}

// The error, the clamp warning and the listing share this wording. A range of -60 to 0 with the
// label "dB" gives "-60 to 0 dB"; an empty label leaves the bare numbers.
std::string rangeText(const vmkd::ParameterInfo& info)
{
    const std::string label = info.label;
    // A ratio reads "1:1 to 20:1"; units follow the range after a space.
    if (! label.empty() && label.front() == ':')
        return numberText(info.minimum) + label + " to " + numberText(info.maximum) + label;
    std::string text = numberText(info.minimum) + " to " + numberText(info.maximum);
    if (! label.empty())
        text += " " + label;
    return text;
}

// Returns the table's own entry, so the caller gets its exact spelling: a table ID "limOn" is
// found by "LIMON" too. Null means that no ID matches.
const vmkd::ParameterInfo* findParameter(const std::string& id)
{
    const auto key = comparable(id);
    for (const auto& p : vmkd::parameterTable())
        if (comparable(p.id) == key)
            return &p;
    return nullptr;
}

// Returned for the caller to throw, which keeps the throw visible where the control flow ends.
RenderError usage(std::string message) { return { exitUsageError, std::move(message) }; }

float floatValue(const vmkd::ParameterInfo& info, const std::string& assignment, const std::string& valueText,
                 std::vector<std::string>& warnings)
{
    const auto number = parseNumber(valueText);
    if (! number)
        throw usage("--set " + assignment + ": " + inQuotes(valueText) + " is not a number; " + info.id + " takes "
                    + rangeText(info));
    // Clamped as double, before the narrowing to float, so the comparison below sees the typed
    // number itself. With a range of 0 to 10, "12" gives 10 and a warning, "10" gives 10 and none.
    const double clamped = std::clamp(*number, static_cast<double>(info.minimum), static_cast<double>(info.maximum));
    if (clamped != *number)
        warnings.push_back(std::string(info.id) + "=" + trimmed(valueText) + " is outside its range "
                           + rangeText(info) + "; clamped to " + numberText(clamped));
    return static_cast<float>(clamped);
}

// Item text is tried before the index, so an item that reads as a number wins: with the items "2",
// "4" and "8", the value "2" gives index 0, not 2.
float choiceValue(const vmkd::ParameterInfo& info, const std::string& assignment, const std::string& valueText,
                  std::vector<std::string>& warnings)
{
    const auto items = choiceItems(info);
    const auto key = comparable(valueText);
    for (size_t i = 0; i < items.size(); ++i)
        if (comparable(items[i]) == key)
            return static_cast<float>(i);

    const int lastIndex = static_cast<int>(items.size()) - 1;
    const auto number = parseNumber(valueText);
    // An index must be whole: "1.0" passes as 1, "1.5" is refused instead of being rounded to a
    // neighbour nobody asked for.
    if (! number || *number != std::floor(*number))
        throw usage("--set " + assignment + ": " + inQuotes(trimmed(valueText)) + " is not an item of " + info.id
                    + "; valid items: " + joined(items, true) + " (or the index 0 to " + std::to_string(lastIndex)
                    + ")");
    // With three items "7" becomes 2 and "-1" becomes 0; the warning names the item this lands on.
    const double clamped = std::clamp(*number, 0.0, static_cast<double>(lastIndex));
    if (clamped != *number)
        warnings.push_back(std::string(info.id) + "=" + trimmed(valueText) + " is outside the item indices 0 to "
                           + std::to_string(lastIndex) + "; clamped to " + numberText(clamped) + " ("
                           + inQuotes(items[static_cast<size_t>(clamped)]) + ")");
    return static_cast<float>(clamped);
}

// The value is compared as text, not as a number, so "1" is taken and "1.0" refused. Nothing can
// be out of range here, hence no warnings argument.
float switchValue(const vmkd::ParameterInfo& info, const std::string& assignment, const std::string& valueText)
{
    const auto key = comparable(valueText);
    if (key == "1" || key == "on" || key == "true" || key == "yes")
        return 1.0f;
    if (key == "0" || key == "off" || key == "false" || key == "no")
        return 0.0f;
    throw usage("--set " + assignment + ": " + inQuotes(trimmed(valueText)) + " is not a switch value for " + info.id
                + "; valid: on, off, true, false, yes, no, 1, 0");
}

// IDs arrive here from the parameter table or from literals in the code, so a miss is a mismatch
// between those and the processor, not a typing error. That is why it carries the runtime exit
// code.
juce::RangedAudioParameter& parameterOf(VelmoraKeldraProcessor& processor, const std::string& id)
{
    auto* parameter = processor.getValueTreeState().getParameter(id);
    if (parameter == nullptr)
        throw RenderError { exitRuntimeError, "the processor has no parameter " + inQuotes(id) };
    return *parameter;
}

// JUCE parameters take values normalised to 0..1, so the plain value first passes through the
// parameter's own range. The notifying setter also informs the listeners, as a change made by a
// host or editor would.
void setPlainValue(VelmoraKeldraProcessor& processor, const std::string& id, float value)
{
    auto& parameter = parameterOf(processor, id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
}

// Parsing alone would accept other well-formed XML; the root tag is what marks a saved state.
bool isStateRoot(const juce::XmlElement& xml) { return xml.getTagName().equalsIgnoreCase("PARAMETERS"); }
} // namespace

ParameterSetting parseParameterSetting(const std::string& assignment, std::vector<std::string>& warnings)
{
    // The first '=' splits, so a value may contain more of them: "a=b=c" has the ID "a" and the
    // value "b=c". Blanks may stay in the value, as the readers below drop them through
    // parseNumber or comparable.
    const auto equals = assignment.find('=');
    if (equals == std::string::npos)
        throw usage("--set expects ID=VALUE, got " + inQuotes(assignment));

    const auto id = trimmed(assignment.substr(0, equals));
    const auto valueText = assignment.substr(equals + 1);
    const auto* info = findParameter(id);
    if (info == nullptr)
        throw usage("--set " + assignment + ": unknown parameter ID " + inQuotes(id) + "; valid IDs: " + validIds());

    ParameterSetting setting;
    // The table's spelling, not the typed one: the processor is asked by this string, and repeated
    // settings are recognised by comparing it.
    setting.id = info->id;
    switch (info->kind)
    {
        case vmkd::ParameterKind::floating: setting.value = floatValue(*info, assignment, valueText, warnings); break;
        case vmkd::ParameterKind::choice: setting.value = choiceValue(*info, assignment, valueText, warnings); break;
        case vmkd::ParameterKind::boolean: setting.value = switchValue(*info, assignment, valueText); break;
    }
    return setting;
}

// As in choiceValue a name wins over a number, but an index beyond the list is refused, not
// clamped: with 12 presets "11" selects the last one and "12" is an error.
int findFactoryPreset(const std::string& name)
{
    const auto key = comparable(name);
    for (int i = 0; i < vmkd::factoryPresetCount; ++i)
        if (comparable(vmkd::factoryPresetNames[i]) == key)
            return i;

    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined.
    if (const auto number = parseNumber(name))
        if (*number == std::floor(*number) && *number >= 0 && *number < vmkd::factoryPresetCount)
            return static_cast<int>(*number);

    std::vector<std::string> names(std::begin(vmkd::factoryPresetNames), std::end(vmkd::factoryPresetNames));
    throw usage("unknown preset " + inQuotes(trimmed(name)) + "; valid presets: " + joined(names, true));
}

// An index outside the list gives an empty string, so callers need no check of their own.
std::string factoryPresetName(int index)
{
    return index >= 0 && index < vmkd::factoryPresetCount ? vmkd::factoryPresetNames[index] : "";
}

// The form is found by trying: binary first, then UTF-8 XML text, with the same root tag required
// of both. The result is binary either way, the form applySettings hands to setStateInformation.
juce::MemoryBlock loadStateDocument(const std::string& path)
{
    const auto cannotRead = [&](const std::string& why) {
        return RenderError { exitRuntimeError, "cannot read state file " + inQuotes(path) + ": " + why };
    };
    // With an error_code a missing path counts as "not a directory" instead of throwing a
    // filesystem exception, and the open below reports the reason. Directories are sorted out
    // first because opening one for reading can succeed and fail only at the read.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw cannotRead("it is a directory");
    std::ifstream file(path, std::ios::binary);
    if (! file)
        throw cannotRead(std::strerror(errno));

    // Read to the end rather than sized up front: a pipe has no size, and a
    // device that never ends stops at the limit.
    std::string bytes;
    std::vector<char> chunk(1 << 16);
    // The loop may overshoot the limit by up to one 64 KiB chunk; that excess is how the size
    // check below recognises an oversized file. A file of exactly the limit passes.
    while (bytes.size() <= maximumStateBytes && file)
    {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The last read usually comes up short and sets the fail bit, yet its bytes belong to the
        // document, so gcount decides how many to keep.
        bytes.append(chunk.data(), static_cast<size_t>(file.gcount()));
    }
    // A normal end of file also sets eofbit and failbit; badbit is what marks a real read error.
    if (file.bad())
        throw cannotRead(std::strerror(errno));
    if (bytes.empty())
        throw RenderError { exitRuntimeError, inQuotes(path) + " is not a saved state (it is empty)" };
    if (bytes.size() > maximumStateBytes)
        throw RenderError { exitRuntimeError, inQuotes(path) + " is not a saved state (it is larger than "
                                                  + std::to_string(maximumStateBytes >> 20) + " MB)" };
    // The limit checked above keeps the size well inside int.
    const auto size = static_cast<int>(bytes.size());
    // Here the parse serves as a check; the bytes go back exactly as they were read.
    if (auto xml = keldra::parseStateBinary(bytes.data(), size))
        if (isStateRoot(*xml))
            return juce::MemoryBlock(bytes.data(), bytes.size());

    const auto text = juce::String::fromUTF8(bytes.data(), size);
    if (auto xml = keldra::parseStateText(text))
    {
        if (isStateRoot(*xml))
        {
            juce::MemoryBlock binary;
            juce::AudioProcessor::copyXmlToBinary(*xml, binary);
            return binary;
        }
    }
    throw RenderError { exitRuntimeError, inQuotes(path)
                                              + " is not a saved state (neither the binary state document nor XML "
                                                "with the root element PARAMETERS)" };
}

// Later steps win because they write over earlier ones: with a state, a preset and limOn=off given
// together, the limiter ends up off whatever the first two chose.
void applySettings(VelmoraKeldraProcessor& processor, const juce::MemoryBlock* state, std::optional<int> preset,
                   const std::vector<ParameterSetting>& settings)
{
    if (state != nullptr)
    {
        processor.setStateInformation(state->getData(), static_cast<int>(state->getSize()));
        // Runs a pending asynchronous update now. Left pending, it would wait for a message loop
        // and could land after the settings below and overwrite them.
        processor.handleUpdateNowIfNeeded();
    }
    if (preset)
    {
        // The choice shows the preset, as it would in a host; the explicit apply
        // does not depend on the parameter hand-over.
        setPlainValue(processor, "preset", static_cast<float>(*preset));
        processor.handleUpdateNowIfNeeded();
        processor.applyFactoryPreset(*preset);
    }
    for (const auto& setting : settings)
    {
        setPlainValue(processor, setting.id, setting.value);
        // Flushed inside the loop, not after it: with a "preset" setting followed by a limOn
        // setting, the preset's update runs before limOn is written and cannot undo it.
        processor.handleUpdateNowIfNeeded();
    }
}

// The inverse of setPlainValue: a choice comes back as its item index and a switch as 0 or 1.
float currentPlainValue(VelmoraKeldraProcessor& processor, const std::string& id)
{
    auto& parameter = parameterOf(processor, id);
    return parameter.convertFrom0to1(parameter.getValue());
}

std::string currentValueText(VelmoraKeldraProcessor& processor, const std::string& id)
{
    return parameterOf(processor, id).getCurrentValueAsText().toStdString();
}

std::string parameterListing()
{
    std::ostringstream out;
    for (const auto& p : vmkd::parameterTable())
    {
        char id[24];
        // Pads the ID to 16 columns so that the kinds line up; the buffer would cut an ID of more
        // than 23 characters.
        std::snprintf(id, sizeof(id), "%-16s", p.id);
        out << id;
        switch (p.kind)
        {
            case vmkd::ParameterKind::floating:
                out << "float   " << rangeText(p) << ", default " << numberText(p.defaultValue);
                break;
            case vmkd::ParameterKind::choice:
            {
                // The table stores a choice's default as an index into these items, hence the cast
                // below; it has to lie inside the list.
                const auto items = choiceItems(p);
                out << "choice  " << joined(items, true) << ", default "
                    << inQuotes(items[static_cast<size_t>(p.defaultValue)]);
                break;
            }
            case vmkd::ParameterKind::boolean:
                out << "switch  on/off, default " << (p.defaultValue > 0.5f ? "on" : "off");
                break;
        }
        out << "  (" << p.name << ")\n";
    }
    return out.str();
}

std::string presetListing()
{
    std::ostringstream out;
    // The padding aligns the names for indices up to 99. The number shown is one that
    // findFactoryPreset accepts.
    for (int i = 0; i < vmkd::factoryPresetCount; ++i)
        out << (i < 10 ? " " : "") << i << "  " << vmkd::factoryPresetNames[i] << '\n';
    return out.str();
}

} // namespace keldra::render
