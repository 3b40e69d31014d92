#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace keldra
{

// What the framework's XML reader would do with `text`, found in one pass
// that follows the reader step by step without building anything and without
// recursing.
//
// The reader recurses once per level of element nesting, so a document nested
// a few thousand deep ends a host thread's stack, and it has corners worse
// than depth: a processing instruction followed by text inside an element
// makes it loop for ever, a document type's entities can expand into
// themselves without end, an entity reference that begins with '<' is parsed
// as markup this scan cannot see, a character reference running into the end
// of the text makes it read past the end, and so does text that is not valid
// UTF-8. A saved state needs none of these.
//
// Returns the deepest nesting the reader would reach (the root element counts
// 1), or a number above `limit` as soon as it would pass it; nullopt where the
// text must not be given to the reader at all. Linear in the text's length.
std::optional<int> xmlReaderNesting(const juce::String& text, int limit);

} // namespace keldra
