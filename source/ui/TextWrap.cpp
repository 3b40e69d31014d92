#include "ui/TextWrap.h"

#include <vector>

namespace vmui
{
namespace
{
// Kana, CJK ideographs and symbols, and the full-width forms: the scripts of
// the Japanese guide, written without spaces between words.
bool isWideScript(juce::juce_wchar c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
           || (c >= 0xFF00 && c <= 0xFFEF);
}

// Characters that may not begin a line: closing brackets, punctuation,
// the prolonged sound mark and the small kana that belong to the syllable before.
bool staysWithWhatComesBefore(juce::juce_wchar c)
{
    static const auto closing =
        juce::String::fromUTF8("、。，．・：；？！）」』】〉》〕］｝ー〜…ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ)]},.:;!?%");
    return closing.containsChar(c);
}

// Characters that may not end a line: opening brackets.
bool staysWithWhatComesAfter(juce::juce_wchar c)
{
    static const auto opening = juce::String::fromUTF8("（「『【〈《〔［｛([{");
    return opening.containsChar(c);
}

bool isSpace(juce::juce_wchar c) { return juce::CharacterFunctions::isWhitespace(c); }

// Whether a line may end between a and b.
bool mayBreakBetween(juce::juce_wchar a, juce::juce_wchar b)
{
    if (isSpace(a))
        return ! isSpace(b); // after the spaces, which end the line and are dropped
    if (isSpace(b) || staysWithWhatComesBefore(b) || staysWithWhatComesAfter(a))
        return false;
    return isWideScript(a) || isWideScript(b);
}
} // namespace

juce::StringArray wrapText(const juce::Font& font, const juce::String& text, float width)
{
    std::vector<juce::juce_wchar> chars;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back(p.getAndAdvance());
    const int n = static_cast<int>(chars.size());

    const auto lineOf = [&](int from, int to) {
        juce::String line;
        for (int i = from; i < to; ++i)
            line += juce::String::charToString(chars[static_cast<size_t>(i)]);
        return line.trimEnd();
    };
    const auto fits = [&](int from, int to) { return font.getStringWidthFloat(lineOf(from, to)) <= width; };

    juce::StringArray lines;
    int start = 0;
    while (true)
    {
        while (start < n && isSpace(chars[static_cast<size_t>(start)]))
            ++start;
        if (start == n)
            break;

        // The furthest break whose line still fits; widths grow with every break.
        int end = -1;
        for (int p = start + 1; p <= n; ++p)
        {
            if (p < n && ! mayBreakBetween(chars[static_cast<size_t>(p - 1)], chars[static_cast<size_t>(p)]))
                continue;
            if (! fits(start, p))
                break;
            end = p;
        }
        // A word longer than the line: as many of its characters as fit, one at least.
        if (end < 0)
        {
            end = start + 1;
            while (end < n && fits(start, end + 1))
                ++end;
        }
        lines.add(lineOf(start, end));
        start = end;
    }
    return lines;
}

} // namespace vmui
