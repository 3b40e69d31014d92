/*
 * Checks the embedded fonts from raw bytes up to what the editor shows. The resource table is
 * compared with the font files on disk, then the typefaces and fonts built from it are checked for
 * identity and metrics. The coverage tests gather text from parameters, guide texts and a live
 * editor, and ask FreeType whether each font has a glyph for it. All of them share the table,
 * whose order decides which entries count as sans and which as grotesk.
 */
#include "UiTestSupport.h"

#include "ui/Fonts.h"
#include "ui/GuideTexts.h"
#include "ui/PluginEditor.h"
#include "ui/TopBar.h"

#include "VmFontData.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <functional>
#include <set>

namespace keldra::test
{
namespace
{
const juce::File fontDir(KELDRA_FONT_DIR);

struct FontResource
{
    const char* resourceName;
    const char* fileName;
    const char* data;
    int size;
};

// The order matters twice: the lookup test compares entry i with entry i of the embedded name
// lists, and the coverage tests take 0 and 1 as the sans pair, 2 and 3 as the grotesk pair. A new
// font in the middle would shift both.
const FontResource resources[] = {
    { "NotoSansJPRegular_ttf", "NotoSansJP-Regular.ttf", VmFontData::NotoSansJPRegular_ttf,
      VmFontData::NotoSansJPRegular_ttfSize },
    { "NotoSansJPBold_ttf", "NotoSansJP-Bold.ttf", VmFontData::NotoSansJPBold_ttf, VmFontData::NotoSansJPBold_ttfSize },
    { "SpaceGroteskMedium_ttf", "SpaceGrotesk-Medium.ttf", VmFontData::SpaceGroteskMedium_ttf,
      VmFontData::SpaceGroteskMedium_ttfSize },
    { "SpaceGroteskBold_ttf", "SpaceGrotesk-Bold.ttf", VmFontData::SpaceGroteskBold_ttf,
      VmFontData::SpaceGroteskBold_ttfSize },
};

TEST(FontResources, NamedLookupGivesEachCommittedFileWhole)
{
    // Checked first, so the loop below cannot index past the end of the embedded lists.
    ASSERT_EQ(VmFontData::namedResourceListSize, 4);
    for (size_t i = 0; i < std::size(resources); ++i)
    {
        const auto& r = resources[i];
        EXPECT_STREQ(VmFontData::namedResourceList[i], r.resourceName);
        EXPECT_STREQ(VmFontData::originalFilenames[i], r.fileName);

        // No real size is -1, so a lookup that never wrote the size would show up below.
        int size = -1;
        const char* data = VmFontData::getNamedResource(r.resourceName, size);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE(fontDir.getChildFile(r.fileName).loadFileAsData(onDisk)) << r.fileName;
        // On const char* this compares addresses, not text: the lookup must hand out the embedded
        // array itself.
        ASSERT_EQ(data, r.data) << r.resourceName;
        // This has to stop the test on a mismatch, because memcmp below reads the file's length
        // from both buffers and would run past a shorter resource.
        ASSERT_EQ(size, static_cast<int>(onDisk.getSize())) << r.resourceName;
        EXPECT_EQ(std::memcmp(data, onDisk.getData(), onDisk.getSize()), 0) << r.resourceName;

        EXPECT_STREQ(VmFontData::getNamedResourceOriginalFilename(r.resourceName), r.fileName);
    }
}

TEST(FontResources, UnknownEmptyOrNullNameGivesNothing)
{
    // The empty name aside, these are near misses of one real entry: suffix left off, wrong case,
    // and the file name in place of the resource name. Only the exact resource name may match.
    for (const char* name : { "", "NotoSansJPBold", "notosansjpbold_ttf", "NotoSansJP-Bold.ttf" })
    {
        // A non-zero start proves that a failed lookup sets the size to 0 and does not just leave
        // it alone.
        int size = 123;
        EXPECT_EQ(VmFontData::getNamedResource(name, size), nullptr) << name;
        EXPECT_EQ(size, 0) << name;
        EXPECT_EQ(VmFontData::getNamedResourceOriginalFilename(name), nullptr) << name;
    }
    int size = 123;
    EXPECT_EQ(VmFontData::getNamedResource(nullptr, size), nullptr);
    EXPECT_EQ(size, 0);
}

// The outline of one character, as the framework reads it from the typeface.
juce::Rectangle<float> glyphBounds(const juce::Typeface::Ptr& typeface, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions(juce::String::charToString(c), glyphs, offsets);
    juce::Path outline;
    // With no glyph the path stays empty and the bounds come back with zero size, so a missing
    // letter fails the width comparisons instead of crashing.
    if (! glyphs.isEmpty())
        typeface->getOutlineForGlyph(glyphs.getFirst(), outline);
    return outline.getBounds();
}

TEST(Fonts, FourDistinctTypefacesComeFromTheResources)
{
    const auto& fonts = vmui::Fonts::get();
    const juce::Typeface::Ptr all[] = { fonts.sansRegular, fonts.sansBold, fonts.groteskRegular, fonts.groteskBold };
    std::set<juce::String> names;
    for (const auto& typeface : all)
    {
        // Stops here on null, since the next line dereferences the typeface.
        ASSERT_NE(typeface, nullptr);
        names.insert(typeface->getName() + " / " + typeface->getStyle());
    }
    // The set drops duplicates: if a bold slot held the same face as its regular one, only 3 names
    // would remain.
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(fonts.sansRegular->getName(), "Noto Sans JP");
    EXPECT_EQ(fonts.sansBold->getName(), "Noto Sans JP");
    EXPECT_TRUE(fonts.groteskRegular->getName().startsWith("Space Grotesk"));
    EXPECT_TRUE(fonts.groteskBold->getName().startsWith("Space Grotesk"));

    // Bold strokes are wider: the same letter comes out wider.
    EXPECT_GT(glyphBounds(fonts.sansBold, 'O').getWidth(), glyphBounds(fonts.sansRegular, 'O').getWidth());
    EXPECT_GT(glyphBounds(fonts.groteskBold, 'O').getWidth(), glyphBounds(fonts.groteskRegular, 'O').getWidth());
    // And the families differ in shape.
    EXPECT_NE(glyphBounds(fonts.sansRegular, 'g'), glyphBounds(fonts.groteskRegular, 'g'));
}

// Each case pairs a font request with the typeface, height and tracking it must carry. The cases
// cover both weights of both families, with fractional heights and zero tracking among them.
TEST(Fonts, FontsCarryTheirTypefaceHeightAndTracking)
{
    const auto& fonts = vmui::Fonts::get();
    struct Case
    {
        juce::Font font;
        juce::Typeface::Ptr typeface;
        float height;
        float tracking;
    } cases[] = {
        { fonts.sans(11.5f, false, 0.12f), fonts.sansRegular, 11.5f, 0.12f },
        { fonts.sans(14.0f, true, 0.0f), fonts.sansBold, 14.0f, 0.0f },
        { fonts.grotesk(13.0f, false, 0.08f), fonts.groteskRegular, 13.0f, 0.08f },
        { fonts.grotesk(13.0f, true, 0.06f), fonts.groteskBold, 13.0f, 0.06f },
    };
    for (const auto& c : cases)
    {
        // Compares typeface pointers, so a second copy of the same font loaded under the same name
        // would fail too.
        EXPECT_EQ(c.font.getTypefacePtr(), c.typeface) << c.font.getTypefaceName();
        EXPECT_FLOAT_EQ(c.font.getHeight(), c.height);
        EXPECT_FLOAT_EQ(c.font.getExtraKerningFactor(), c.tracking);
        EXPECT_FLOAT_EQ(c.font.getHorizontalScale(), 1.0f);
        EXPECT_FALSE(c.font.isUnderlined());
    }
    // Tracking spreads the letters by that share of the height.
    const auto plain = fonts.grotesk(20.0f, false, 0.0f).getStringWidthFloat("AAAA");
    const auto tracked = fonts.grotesk(20.0f, false, 0.1f).getStringWidthFloat("AAAA");
    // Four letters, each widened by 0.1 of a height of 20, give 4 x 2 = 8 pixels; half a pixel is
    // left for rounding.
    EXPECT_NEAR(tracked - plain, 4 * 0.1f * 20.0f, 0.5f);
}

// Which characters a font file maps to a real glyph, read with FreeType
// straight from the embedded bytes: a character a subset left out maps to
// glyph 0, which the framework would draw as an empty box.
class CharacterMap
{
public:
    explicit CharacterMap(const FontResource& r)
    {
        // The return codes are not looked at: if the face cannot be opened its pointer stays null,
        // and loaded() reports that. FreeType does not copy the bytes, so r.data must outlive this
        // object; the embedded arrays last for the whole program.
        FT_Init_FreeType(&library);
        FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(r.data), r.size, 0, &face);
    }
    ~CharacterMap()
    {
        // The face goes before the library, because closing the library also destroys any face
        // still open in it and would leave this pointer dangling.
        if (face != nullptr)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
    }

    // The characters of text that the font lacks.
    juce::String missing(const juce::String& text) const
    {
        juce::String lacking;
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            // Control characters such as line breaks are skipped since they are never drawn. A
            // character lacking twice is listed once, which keeps the failure message short.
            if (c >= 0x20 && FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) == 0 && ! lacking.containsChar(c))
                lacking += juce::String::charToString(c);
        }
        return lacking;
    }

    bool loaded() const { return face != nullptr; }

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// The captions, texts and segment choices of the editor's parameter controls.
const char* const controlCaptions[] = {
    "Target", "Range", "Frequency", "Q", "Gain", "Threshold", "Knee", "Attack", "Release", "Auto Rel.",
    "dB-Max", "Ratio", "LT-INT", "ENV", "FILL", "Link", "Vernier", "Ceiling", "Static Att.", "LF-Attack",
    "Dyn Rel.", "Output",
};
const char* const toggleTexts[] = {
    "BYPASS", "ON", "AUTO-HANDOFF", "LEVEL MATCH", "DE-CLIP", "AUTO LEVEL", "DELTA", "TUNE", "POST FILTER",
    "AUTOGAIN", "SAFE CLIP", "RESET CLIP·LAMP", "RESET INT·LUFS", "AUTO-HANDOFF · 1+2+3", "BYPASSED",
};

class FontCoverage : public ProcessorFixture
{
protected:
    // Every text a parameter shows: names (tooltips), value texts over the
    // range (value boxes) and choices as the segments upper-case them.
    juce::String parameterTexts(bool names)
    {
        juce::String all;
        // With names false, each parameter is sampled at six normalised positions from 0 to 1.
        // Each text is added both upper-cased and as it stands, because the two spellings need
        // different glyphs.
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            if (names)
                all += ranged->getName(80);
            else
                for (float v : { 0.0f, 0.01f, 0.25f, 0.5f, 0.99f, 1.0f })
                    all += ranged->getText(v, 32).toUpperCase() + ranged->getText(v, 32);
        }
        return all;
    }
};

// Gathers all the text into one string first, then checks it against both sans weights. The
// failure message is the string of missing characters itself, so it shows what to add to the font
// subset.
TEST_F(FontCoverage, SansDrawsEveryCaptionTooltipAndGuideText)
{
    juce::String texts;
    for (const char* caption : controlCaptions)
        texts += juce::String(caption).toUpperCase();
    texts += parameterTexts(true);
    for (const auto* text : { &vmui::guide::idle, &vmui::guide::off, &vmui::guide::helpLine,
                              &vmui::guide::languageTooltip })
        texts += juce::String::fromUTF8(text->english) + juce::String::fromUTF8(text->japanese);
    texts += juce::String::fromUTF8(vmui::guide::languageButtonTooltip);

    // The whole guide: every parameter's hint and every action's.
    juce::StringArray ids { "act:bypass", "act:detail", "act:a", "act:b", "act:copy", "act:resetClip",
                            "act:resetInt", "act:guide", "act:lang" };
    for (auto* p : processor.getParameters())
        ids.add(dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID());
    // hintFor clears both strings for an id it does not know, so a misspelt id here would add
    // nothing and go unnoticed.
    juce::String guide;
    for (const auto& id : ids)
    {
        juce::String english, japanese;
        vmui::hintFor(id, english, japanese);
        guide += english + japanese;
    }
    // Without this, a guide that came back empty or English only would pass the glyph check.
    ASSERT_TRUE(guide.containsChar(0x9045)) << "the guide's Japanese texts"; // 遅, from the bypass hint
    texts += guide;

    for (const auto& r : { resources[0], resources[1] })
    {
        CharacterMap map(r);
        ASSERT_TRUE(map.loaded()) << r.resourceName;
        EXPECT_EQ(map.missing(texts), "") << r.resourceName;
    }
}

TEST_F(FontCoverage, GroteskDrawsEveryButtonCaptionAndValueText)
{
    juce::String texts = parameterTexts(false);
    // The captions hold characters beyond ASCII, such as the middle dot, so they must be decoded
    // as UTF-8.
    for (const char* text : toggleTexts)
        texts += juce::String::fromUTF8(text);
    // Sampled values need not hit every digit or sign, so these are added by hand, with both the
    // ASCII hyphen and the true minus.
    texts += juce::String::fromUTF8("0123456789 +-−.,:%—");

    for (const auto& r : { resources[2], resources[3] })
    {
        CharacterMap map(r);
        ASSERT_TRUE(map.loaded()) << r.resourceName;
        EXPECT_EQ(map.missing(texts), "") << r.resourceName;
    }
}

// Whatever the real editor shows, read off its components in both languages:
// button captions are drawn in the grotesk, tooltips, the preset names, the
// status and the guide line in the sans.
TEST_F(FontCoverage, EveryTextTheEditorShowsHasItsGlyphs)
{
    juce::String captions, sansTexts;
    for (bool japanese : { false, true })
    {
        // Set before the editor is built, so texts chosen during construction are in this language
        // too.
        vmui::guideJapanese() = japanese;
        VelmoraKeldraEditor editor(processor);
        for (bool detail : { false, true })
        {
            editor.setExpanded(detail);
            juce::Array<juce::Component*> all;
            // A std::function, because a lambda held in auto cannot name itself in order to
            // recurse.
            std::function<void(juce::Component&)> collect = [&](juce::Component& c) {
                for (auto* child : c.getChildren())
                {
                    all.add(child);
                    collect(*child);
                }
            };
            collect(editor);
            for (auto* c : all)
            {
                // Separate tests, not a chain of else: a button or combo box is also a tooltip
                // client, and both its caption or items and its tooltip are wanted.
                if (auto* button = dynamic_cast<juce::Button*>(c))
                    captions += button->getButtonText();
                if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(c))
                    sansTexts += client->getTooltip();
                if (auto* box = dynamic_cast<juce::ComboBox*>(c))
                    for (int i = 0; i < box->getNumItems(); ++i)
                        sansTexts += box->getItemText(i);
            }
        }
        auto& bar = editor.getHintBar();
        sansTexts += bar.shownText();
        // Calls the handler directly, with no mouse event. The shown text is taken before and
        // after, so both states of the guide line are covered.
        bar.guideButton.onClick();
        sansTexts += bar.shownText() + bar.guideButton.getButtonText();
        captions += bar.guideButton.getButtonText();
        sansTexts += editor.getTopBar().getStatus().text;
        // The live status gives just one text, so two more are made from chosen arguments.
        for (const auto& status : { vmui::statusFor(1.0f, false), vmui::statusFor(0.0f, true) })
            sansTexts += status.text;
    }
    // Reset before the assertions below, because a failing ASSERT leaves the function at once and
    // would keep the flag set for later tests.
    vmui::guideJapanese() = false;
    // An empty string has no missing characters, so a walk that found nothing would pass. These
    // known captions prove that both views and both guide states were collected.
    ASSERT_TRUE(captions.contains("COMPACT") && captions.contains("GUIDE JP") && captions.contains("GUIDE OFF"));
    ASSERT_TRUE(sansTexts.contains("BYPASSED") && sansTexts.containsChar(0x5024)); // 値, from the help line

    for (const auto& r : { resources[2], resources[3] })
        EXPECT_EQ(CharacterMap(r).missing(captions), "") << r.resourceName;
    for (const auto& r : { resources[0], resources[1] })
        EXPECT_EQ(CharacterMap(r).missing(sansTexts), "") << r.resourceName;
}

// Tests the checker itself: A and B have glyphs in the grotesk and the kanji between them does
// not, so exactly that one character must come back. If missing() always returned nothing, the
// coverage tests would pass for any font.
TEST(FontCoverageCheck, ALeftOutCharacterIsFound)
{
    CharacterMap map(resources[2]);
    EXPECT_EQ(map.missing(juce::String::fromUTF8("A秒B")), juce::String::fromUTF8("秒"));
}

} // namespace
} // namespace keldra::test
