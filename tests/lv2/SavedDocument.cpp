/*
 * Reads and writes the Turtle text of a saved LV2 state. One function digs the parameter values
 * out of it, the other wraps a bare document into it. Both rely on one form: the state key in
 * angle brackets, then a quoted string in JUCE's base64.
 */
#include "SavedDocument.h"

#include "lv2/BundleDescription.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace keldra::test
{

std::map<std::string, double> documentParameters(const std::string& savedState)
{
    // The string literal that follows the document's key.
    const std::string key = "<" + lv2::stateKeyUri(KELDRA_LV2_URI) + ">";
    const auto at = savedState.find(key);
    // A failed search hands npos on to the next, so the single check of the closing quote covers
    // all three.
    const auto opening = at == std::string::npos ? at : savedState.find('"', at + key.size());
    const auto closing = opening == std::string::npos ? opening : savedState.find('"', opening + 1);
    if (closing == std::string::npos)
        return {};

    juce::MemoryBlock document;
    // JUCE's base64 starts with the byte count and a dot; text without them is refused.
    if (! document.fromBase64Encoding(juce::String(savedState.substr(opening + 1, closing - opening - 1))))
        return {};
    const auto xml = juce::AudioProcessor::getXmlFromBinary(document.getData(), static_cast<int>(document.getSize()));
    if (xml == nullptr)
        return {};

    std::map<std::string, double> values;
    // A repeated id keeps its last value.
    for (const auto* param : xml->getChildWithTagNameIterator("PARAM"))
        values[param->getStringAttribute("id").toStdString()] = param->getDoubleAttribute("value");
    return values;
}

std::string frameworkWrapperState(const std::string& document)
{
    juce::MemoryBlock block(document.data(), document.size());
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
           "<urn:keldra:framework-wrapper-state>\n\ta pset:Preset ;\n\tlv2:appliesTo <" KELDRA_LV2_URI "> ;\n"
           "\tstate:state [\n\t\t<"
           + lv2::stateKeyUri(KELDRA_LV2_URI) + "> \"" + block.toBase64Encoding().toStdString() + "\"\n\t] .\n";
}

} // namespace keldra::test
