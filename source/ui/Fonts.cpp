#include "ui/Fonts.h"

#include "VmFontData.h"

namespace vmui
{
namespace
{
juce::Typeface::Ptr typefaceFrom(const char* data, int size)
{
    return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(size));
}

// A font on the typeface itself (its own name and style), sized by pixel
// height, with extra letter spacing; horizontal scale, underline and the rest
// stay at the framework's defaults. The one place that stands in for the
// font-options builder of newer framework versions.
juce::Font fontOf(const juce::Typeface::Ptr& typeface, float height, float kerningFactor)
{
    return juce::Font(typeface).withHeight(height).withExtraKerningFactor(kerningFactor);
}
} // namespace

Fonts::Fonts()
    : sansRegular(typefaceFrom(VmFontData::NotoSansJPRegular_ttf, VmFontData::NotoSansJPRegular_ttfSize)),
      sansBold(typefaceFrom(VmFontData::NotoSansJPBold_ttf, VmFontData::NotoSansJPBold_ttfSize)),
      groteskRegular(typefaceFrom(VmFontData::SpaceGroteskMedium_ttf, VmFontData::SpaceGroteskMedium_ttfSize)),
      groteskBold(typefaceFrom(VmFontData::SpaceGroteskBold_ttf, VmFontData::SpaceGroteskBold_ttfSize))
{
}

const Fonts& Fonts::get()
{
    static const Fonts instance;
    return instance;
}

juce::Font Fonts::sans(float height, bool bold, float tracking) const
{
    return fontOf(bold ? sansBold : sansRegular, height, tracking);
}

juce::Font Fonts::grotesk(float height, bool bold, float tracking) const
{
    return fontOf(bold ? groteskBold : groteskRegular, height, tracking);
}

} // namespace vmui
