#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace keldra
{

// A saved state nests three deep: PARAMETERS holds AB, which holds the SLOTs.
// The limit leaves room for what a later version may add and keeps the
// framework reader's recursion to a few kilobytes of any host thread's stack.
inline constexpr int maximumStateNesting = 16;

// The XML of a state document's text; nullptr where it does not parse, nests
// deeper than maximumStateNesting or must not reach the framework's reader at
// all (xmlReaderNesting). The text is checked before anything parses it.
std::unique_ptr<juce::XmlElement> parseStateText(const juce::String& text);

// The framework's binary wrapping of a state document: the magic "VC2!", a
// little-endian 32-bit length and the XML text. Read as the framework reads
// it (more than 8 bytes, the magic, a positive length cut to the data
// present), the text then through parseStateText.
std::unique_ptr<juce::XmlElement> parseStateBinary(const void* data, int sizeInBytes);

} // namespace keldra
