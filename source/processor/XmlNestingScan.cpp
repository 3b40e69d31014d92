#include "processor/XmlNestingScan.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// The walk below is the framework's XmlDocument reader (juce_XmlDocument.cpp,
// JUCE 7) with everything removed that only builds elements, strings or error
// texts. What is left decides where the reader's input pointer goes, so each
// function keeps the name, the order of tests and the pointer moves of the
// reader's function it stands for; a change there must be followed here. Its
// recursion (an element reads its children, which read theirs) becomes a
// loop with a depth counter. The reader's error flag only decides whether it
// returns what it built, never where it goes next or how deep, so it is left
// out; its end-of-data flag steers it and is kept.

namespace keldra
{
namespace
{
using Text = juce::String::CharPointerType;

// Letters, digits and _ - : . are the reader's characters of names; the table
// answers for the first 160 code points as the reader's own does.
bool isIdentifierChar(juce::juce_wchar c) noexcept
{
    static constexpr juce::uint32 asciiIdentifiers[] = { 0, 0x7ff6000, 0x87fffffe, 0x7fffffe, 0 };
    const auto code = static_cast<juce::uint32>(c);
    if (code < 32 * std::size(asciiIdentifiers))
        return (asciiIdentifiers[code >> 5] & (1u << (code & 31))) != 0;
    return juce::CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '-' || c == ':' || c == '.';
}

Text endOfToken(Text p) noexcept
{
    while (isIdentifierChar(*p))
        ++p;
    return p;
}

// The reader searches the rest of the text for a terminator and, on some
// paths, searches again from a little further on after a failure. A search
// that failed from one place fails from every later one, which keeps the walk
// linear where the reader is not.
template <typename Needle>
class ForwardSearch
{
public:
    explicit ForwardSearch(Needle wanted) : needle(wanted) {}

    int from(Text start)
    {
        if (failedFrom != nullptr && start.getAddress() >= failedFrom)
            return -1;
        const int found = start.indexOf(needle);
        if (found < 0)
            failedFrom = start.getAddress();
        return found;
    }

private:
    Needle needle;
    const char* failedFrom = nullptr;
};

class ReaderWalk
{
public:
    ReaderWalk(Text text, int nestingLimit) : input(text), limit(nestingLimit) {}

    // parseDocumentElement, then readNextElement of the root with its children.
    std::optional<int> run()
    {
        if (input.isEmpty())
            return 0;

        // parseHeader: the first skip already passes "<?xml ... ?>" as a
        // processing instruction, unless it is unterminated.
        skipNextWhiteSpace();
        if (input.compareUpTo(juce::CharPointer_ASCII("<?xml"), 5) == 0)
        {
            const auto headerEnd = juce::CharacterFunctions::find(input, juce::CharPointer_ASCII("?>"));
            if (headerEnd.isEmpty())
                return 0; // a malformed header: the reader stops here
            input = headerEnd + 2;
            skipNextWhiteSpace();
        }
        // parseDTD: a saved state declares no document type, and the reader
        // would expand the type's entities, into themselves if they say so.
        if (input.compareUpTo(juce::CharPointer_ASCII("<!DOCTYPE"), 9) == 0)
            return std::nullopt;

        if (readNextElement() == Element::open)
        {
            int depth = 1;
            while (depth > 0)
            {
                switch (readChildRound(depth))
                {
                    case Step::next: break;
                    case Step::close: --depth; break;
                    case Step::open: ++depth; break;
                }
                if (unsafe)
                    return std::nullopt;
                if (deepest > limit)
                    return deepest;
            }
        }
        if (unsafe)
            return std::nullopt;
        return deepest;
    }

private:
    // What readNextElement returned: no element, one without children (empty,
    // or ended early by a fault in its tag), or one whose children follow.
    enum class Element
    {
        none,
        closed,
        open,
    };

    // One round of readChildElements' loop: go on, return (the element's
    // children have ended), or a child element opened.
    enum class Step
    {
        next,
        close,
        open,
    };

    Text input;
    const int limit;
    bool outOfData = false;
    bool unsafe = false;
    int deepest = 0;
    ForwardSearch<juce::CharPointer_ASCII> commentEnd { juce::CharPointer_ASCII("-->") };
    ForwardSearch<juce::CharPointer_ASCII> instructionEnd { juce::CharPointer_ASCII("?>") };
    ForwardSearch<juce::juce_wchar> semicolon { ';' };
    ForwardSearch<juce::juce_wchar> tagEnd { '>' };

    juce::juce_wchar readNextChar() noexcept
    {
        const auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    // Over a comment's or an instruction's opening of `openingLength`
    // characters and on past its end; without an end the data runs out.
    bool skipEnclosed(int openingLength, ForwardSearch<juce::CharPointer_ASCII>& end, int endLength)
    {
        input += openingLength;
        const int close = end.from(input);
        if (close < 0)
        {
            outOfData = true;
            return false;
        }
        input += close + endLength;
        return true;
    }

    bool atCommentStart() const { return input[1] == '!' && input[2] == '-' && input[3] == '-'; }

    // Whitespace, comments and processing instructions.
    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();
            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }
            if (*input == '<' && atCommentStart())
            {
                if (! skipEnclosed(4, commentEnd, 3))
                    return;
                continue;
            }
            if (*input == '<' && input[1] == '?')
            {
                if (! skipEnclosed(2, instructionEnd, 2))
                    return;
                continue;
            }
            return;
        }
    }

    // At an '&', in an attribute value or in character data.
    void readEntity(bool inCharacterData)
    {
        ++input;
        for (const auto& [name, length] : { std::pair { "amp;", 4 }, { "quot;", 5 }, { "apos;", 5 }, { "lt;", 3 },
                                            { "gt;", 3 } })
            if (input.compareIgnoreCaseUpTo(juce::CharPointer_ASCII(name), length) == 0)
            {
                input += length;
                return;
            }

        if (*input == '#')
        {
            ++input;
            if (*input == 'x' || *input == 'X')
            {
                ++input;
                int digits = 0;
                while (input[0] != ';')
                {
                    if (juce::CharacterFunctions::getHexDigitValue(input[0]) < 0 || ++digits > 8)
                        break;
                    ++input;
                }
                // The reader steps over whatever ended the digits, even the
                // end of the text, and reads on past it.
                if (input.isEmpty())
                {
                    unsafe = true;
                    return;
                }
                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                int digits = 0;
                for (;;)
                {
                    const auto c = input[0];
                    if (c == 0)
                        return;
                    if (c == ';' || ++digits > 12)
                        break;
                    ++input;
                }
                ++input;
            }
            return;
        }

        // Any other name runs to the next ';' and, being no entity the reader
        // knows, stands for itself.
        const int close = semicolon.from(input);
        if (close < 0)
        {
            outOfData = true;
            // In character data the reader then searches the rest of the text
            // again for every '&' that follows, and fails to read the
            // document in the end.
            if (inCharacterData)
                unsafe = true;
            return;
        }
        // In character data a name that begins with '<' is read as markup,
        // elements this walk does not see.
        if (inCharacterData && *input == '<' && close >= 2)
            unsafe = true;
        input += close + 1;
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();
        while (! outOfData && ! unsafe)
        {
            const auto c = readNextChar();
            if (c == quote)
                return;
            --input;
            if (c == '&')
            {
                readEntity(false);
                continue;
            }
            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    ++input;
                    return;
                }
                if (character == '&')
                    break;
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++input;
            }
        }
    }

    // An element's tag and attributes, counted at `depth` + 1.
    Element readNextElement(int depth = 0)
    {
        skipNextWhiteSpace();
        if (outOfData || *input != '<')
            return Element::none;

        ++input;
        auto end = endOfToken(input);
        if (end == input)
        {
            // A gap after the '<' is allowed.
            skipNextWhiteSpace();
            end = endOfToken(input);
            if (end == input)
                return Element::none;
        }
        deepest = std::max(deepest, depth + 1);
        input = end;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;
            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Element::closed;
            }
            if (c == '>')
            {
                ++input;
                return Element::open;
            }
            if (isIdentifierChar(c))
            {
                input = endOfToken(input);
                skipNextWhiteSpace();
                if (readNextChar() != '=')
                    return Element::closed;
                skipNextWhiteSpace();
                const auto next = *input;
                if (next == '"' || next == '\'')
                {
                    readQuotedString();
                    if (unsafe)
                        return Element::closed;
                    continue;
                }
            }
            // Anything else ends the element here, without children.
            return Element::closed;
        }
    }

    // One round of readChildElements for an element whose children are at
    // `depth` + 1.
    Step readChildRound(int depth)
    {
        const auto before = input;
        skipNextWhiteSpace();
        if (outOfData)
            return Step::close;
        if (*input == '<')
            return readMarkup(depth);
        // Character data, read again from before the whitespace.
        input = before;
        return readCharacterData();
    }

    // A closing tag, a CDATA section or a child element.
    Step readMarkup(int depth)
    {
        const auto next = input[1];
        if (next == '/')
        {
            // Any closing tag ends the current element, whatever its name.
            const int close = tagEnd.from(input);
            if (close >= 0)
                input += close + 1;
            return Step::close;
        }
        if (next == '!' && (input + 2).compareUpTo(juce::CharPointer_ASCII("[CDATA["), 7) == 0)
        {
            skipCData();
            return Step::next;
        }
        const auto element = readNextElement(depth);
        if (element == Element::open)
            return Step::open;
        return element == Element::closed ? Step::next : Step::close;
    }

    // From "<![CDATA[" past its "]]>", or to the end of the text.
    void skipCData()
    {
        input += 9;
        for (;;)
        {
            const auto c = *input;
            if (c == 0)
            {
                outOfData = true;
                return;
            }
            if (c == ']' && input[1] == ']' && input[2] == '>')
            {
                input += 3;
                return;
            }
            ++input;
        }
    }

    // Text, entities and comments up to the next markup.
    Step readCharacterData()
    {
        const auto before = input;
        for (;;)
        {
            const auto c = *input;
            if (c == '<')
            {
                if (! atCommentStart())
                    break;
                if (! skipEnclosed(4, commentEnd, 3))
                    return Step::close;
                continue;
            }
            if (c == 0)
            {
                outOfData = true;
                return Step::close;
            }
            if (c == '&')
            {
                readEntity(true);
                if (unsafe)
                    return Step::close;
                continue;
            }
            if (! skipPlainText())
                return Step::close;
        }
        // Nothing read: a processing instruction followed by text. The skip
        // passed the instruction, the character data stops at it, and the
        // reader comes back here for ever.
        if (input == before)
            unsafe = true;
        return Step::next;
    }

    // Up to the next '<' or '&'; false at the end of the text.
    bool skipPlainText()
    {
        for (;; ++input)
        {
            auto character = *input;
            if (character == '\r')
            {
                character = '\n';
                if (input[1] == '\n')
                    continue;
            }
            if (character == '<' || character == '&')
                return true;
            if (character == 0)
            {
                outOfData = true;
                return false;
            }
        }
    }
};
} // namespace

std::optional<int> xmlReaderNesting(const juce::String& text, int limit)
{
    // The reader steps over the bytes an incomplete UTF-8 sequence announces,
    // so at the end of the text it steps past it.
    const char* bytes = text.toRawUTF8();
    if (! juce::CharPointer_UTF8::isValidString(bytes, static_cast<int>(std::strlen(bytes))))
        return std::nullopt;
    return ReaderWalk(text.getCharPointer(), limit).run();
}

} // namespace keldra
