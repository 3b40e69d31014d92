#include "ui/ButtonCaption.h"

#include "ui/Fonts.h"

namespace vmui
{
namespace
{
constexpr float captionHeight = 13.0f;
// Below this the grotesk's counters close up; a caption that needs less is
// left to the framework's ellipsis.
constexpr float smallestCaptionHeight = 8.0f;
constexpr float captionHeightStep = 0.5f;
constexpr float captionTracking = 0.08f;

// Whether the framework's one-line fitting keeps every glyph of the text, so
// that no ellipsis replaces its end: its own layout decides, including the
// squeeze it allows itself.
bool fitsWhole(const juce::Font& font, const juce::String& text, float width)
{
    juce::GlyphArrangement fitted;
    fitted.addFittedText(font, text, 0.0f, 0.0f, width, font.getHeight() * 2.0f, juce::Justification::centred, 1);

    juce::String laidOut;
    for (int i = 0; i < fitted.getNumGlyphs(); ++i)
        laidOut += juce::String::charToString(fitted.getGlyph(i).getCharacter());
    return laidOut == text.trim();
}
} // namespace

juce::Font buttonCaptionFont(const juce::String& text, float width, bool bold)
{
    const auto& fonts = Fonts::get();
    for (float height = captionHeight; height > smallestCaptionHeight; height -= captionHeightStep)
    {
        auto font = fonts.grotesk(height, bold, captionTracking);
        if (fitsWhole(font, text, width))
            return font;
    }
    return fonts.grotesk(smallestCaptionHeight, bold, captionTracking);
}

} // namespace vmui
