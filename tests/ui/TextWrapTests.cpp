/*
 * Checks how vmui::wrapText splits a text into lines for a given font and width: at spaces in
 * English, between characters in Japanese, and inside a word too wide for its line. The tests
 * measure with the same font they pass in, and the English widths come from measuring a phrase, so
 * they follow the font's metrics. Most wrapped results also go through one shared check that no
 * line is too wide and no text is lost.
 */
#include "ui/Fonts.h"
#include "ui/TextWrap.h"

#include <gtest/gtest.h>

namespace keldra::test
{
namespace
{
juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

juce::Font font() { return vmui::Fonts::get().sans(11.5f, false, 0.0f); }

// Every line fits; put back together (a space where a line broke at one),
// the lines are the text.
void expectWholeAndWithin(const juce::StringArray& lines, const juce::String& text, float width)
{
    for (const auto& line : lines)
        EXPECT_LE(font().getStringWidthFloat(line), width) << line;
    juce::String joined;
    for (const auto& line : lines)
        joined += line;
    // A break at a space drops that space, so spaces are removed from both sides. What remains
    // shows that no other character was lost, repeated or moved.
    EXPECT_EQ(joined.removeCharacters(" "), text.removeCharacters(" "));
}

TEST(TextWrap, EnglishBreaksAtSpacesOnly)
{
    const juce::String text = "Static release per 10 dB, 50 ms-3 s, and a word that is long.";
    // Exactly as wide as the expected first line: a line that just fills the width must still be
    // accepted, and the space after it must not count.
    const float width = font().getStringWidthFloat("Static release per 10 dB,");
    const auto lines = vmui::wrapText(font(), text, width);
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Static release per 10 dB,");
    for (const auto& line : lines)
        EXPECT_FALSE(line.startsWithChar(' ') || line.endsWithChar(' ')) << line;
    // Words are split at spaces alone, so ms-3 is one word and a break after its hyphen would fail
    // here.
    const auto words = juce::StringArray::fromTokens(text, " ", "");
    for (const auto& line : lines)
        for (const auto& word : juce::StringArray::fromTokens(line, " ", ""))
            EXPECT_TRUE(words.contains(word)) << "a word was broken: " << word;
    expectWholeAndWithin(lines, text, width);
}

TEST(TextWrap, TextThatFitsStaysOneLine)
{
    const auto text = utf8("Recall the A setting.");
    EXPECT_EQ(vmui::wrapText(font(), text, 1000.0f), juce::StringArray(text));
    // Nothing but spaces gives no lines at all, not one empty line.
    EXPECT_TRUE(vmui::wrapText(font(), "   ", 100.0f).isEmpty());
}

TEST(TextWrap, JapaneseBreaksBetweenCharactersButNotBeforeClosingPunctuation)
{
    const auto text = utf8("ライドの目標ラウドネス（-20〜-8 LUFS、BS.1770-4 ショートターム）。静かなセクションは持ち上げ、"
                           "大きなセクションは下げて、Range の範囲でこの値に近づけます。");
    const auto closing = utf8("、。）」");
    const auto opening = utf8("（「");
    for (float width : { 120.0f, 180.0f, 260.0f })
    {
        const auto lines = vmui::wrapText(font(), text, width);
        ASSERT_GE(lines.size(), 2) << width;
        for (int i = 0; i < lines.size(); ++i)
        {
            EXPECT_FALSE(closing.containsChar(lines[i][0])) << width << ": " << lines[i];
            EXPECT_FALSE(opening.containsChar(lines[i].getLastCharacter())) << width << ": " << lines[i];
            // The lines are full: the next line's first character would not have fitted.
            if (i + 1 < lines.size())
            {
                // The limit is 80% of the width because a line may end early: an opening bracket
                // moves down with the character after it, and a closing mark takes the one before
                // it along. At 120 the sum must exceed 96.
                EXPECT_GT(font().getStringWidthFloat(lines[i] + lines[i + 1].substring(0, 1)), width * 0.8f)
                    << width << ": " << lines[i];
            }
        }
        expectWholeAndWithin(lines, text, width);
    }
}

TEST(TextWrap, AWordWiderThanTheLineBreaksBetweenItsCharacters)
{
    const juce::String text = "Lengthening releases";
    // Lengthening is wider than this, so no break at a space can make it fit.
    const float width = font().getStringWidthFloat("Lengthen");
    const auto lines = vmui::wrapText(font(), text, width);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(juce::String("Lengthening").startsWith(lines[0]));
    expectWholeAndWithin(lines, text, width);
    // Too narrow for any character: one a line, never none.
    EXPECT_EQ(vmui::wrapText(font(), "ab", 1.0f), juce::StringArray({ "a", "b" }));
}

} // namespace
} // namespace keldra::test
