/*
 * Checks that looking up a guide text by its exact id fills both languages, and that any other id
 * clears them.
 */
#include <gtest/gtest.h>

#include "ui/GuideTexts.h"

namespace keldra::test
{
namespace
{
TEST(GuideTexts, HintForFindsTheRowByExactId)
{
    juce::String english, japanese;
    vmui::hintFor("act:a", english, japanese);
    EXPECT_EQ(english, "Recall the A setting.");
    EXPECT_EQ(japanese, juce::String::fromUTF8("A の設定を呼び出します。"));

    vmui::hintFor("limTruePeak", english, japanese);
    EXPECT_EQ(english, "Inter-sample peak detection, OFF / 2x / 4x. It adds no latency.");
    EXPECT_EQ(japanese, juce::String::fromUTF8("サンプル間ピーク検出（OFF／2×／4×）。レイテンシは増えません。"));
}

TEST(GuideTexts, UnknownOrMiscasedIdGivesEmptyTexts)
{
    // Near misses included: wrong case, the name without its "act:" prefix, and the prefix alone.
    for (const char* id : { "", "ACT:A", "deqq", "bypass", "act:" })
    {
        // Starting from "stale" shows that a failed lookup overwrites old text rather than leaving
        // it.
        juce::String english = "stale", japanese = "stale";
        vmui::hintFor(id, english, japanese);
        EXPECT_TRUE(english.isEmpty()) << id;
        EXPECT_TRUE(japanese.isEmpty()) << id;
    }
}

} // namespace
} // namespace keldra::test
