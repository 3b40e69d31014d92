#include "processor/StateDocument.h"

#include "processor/XmlNestingScan.h"

#include <algorithm>

namespace keldra
{
namespace
{
// The framework's magic for XML in a memory block, "VC2!" read little-endian.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
} // namespace

std::unique_ptr<juce::XmlElement> parseStateText(const juce::String& text)
{
    const auto nesting = xmlReaderNesting(text, maximumStateNesting);
    if (! nesting || *nesting > maximumStateNesting)
        return nullptr;
    return juce::parseXML(text);
}

std::unique_ptr<juce::XmlElement> parseStateBinary(const void* data, int sizeInBytes)
{
    // The framework's own reading of the wrapping, so that the text checked
    // is the text it would parse.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt(data) != binaryXmlMagic)
        return nullptr;
    const auto statedLength = static_cast<int>(juce::ByteOrder::littleEndianInt(juce::addBytesToPointer(data, 4)));
    if (statedLength <= 0)
        return nullptr;
    return parseStateText(
        juce::String::fromUTF8(static_cast<const char*>(data) + 8, std::min(sizeInBytes - 8, statedLength)));
}

} // namespace keldra
