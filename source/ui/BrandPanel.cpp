/*
 * Paints the brand column from its fixed product and the compact flag, working on the upper text,
 * the glyph and the location line in turn. The flag picks one of two placements for the upper
 * text, while the glyph and location line are measured from the bottom edge and so follow the
 * height. Nothing is cached between paints, and setting the flag does not by itself repaint.
 */
#include "ui/BrandPanel.h"

#include "ui/Fonts.h"
#include "ui/MakerTexts.h"

namespace vmui
{
namespace
{
// Below this height the glyph would meet the name and subtitle.
constexpr int glyphMinimumHeight = 361;

// What moves with the view: the compact view lifts everything above the
// glyph and shrinks the name.
struct Placement
{
    // Both placements below fill these fields by position, so reordering them silently moves the
    // text.
    float wordmarkHeight, wordmarkTop, taglineTop, ruleTop, nameHeight, nameTop;
};
constexpr Placement detailPlacement { 29.0f, 26.0f, 62.0f, 86.0f, 34.0f, 112.0f };
constexpr Placement compactPlacement { 25.0f, 20.0f, 52.0f, 74.0f, 27.0f, 92.0f };

const juce::Justification centredLeft = juce::Justification::centredLeft;
} // namespace

BrandPanel::BrandPanel(Product productToShow) : product(std::move(productToShow)) {}

BrandPanel::~BrandPanel() = default;

void BrandPanel::paint(juce::Graphics& g)
{
    const auto& fonts = Fonts::get();
    const auto& p = compact ? compactPlacement : detailPlacement;
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());

    g.fillAll(product.accent);
    // The cast selects the 0 to 255 alpha overload; 0xD9 is 217, about 85 percent opaque.
    g.setColour(product.onAccent.withAlpha(static_cast<juce::uint8>(0xD9)));
    g.fillRect(w - 30.0f, 20.0f, 1.4f, h - 40.0f);

    // The maker line runs down the right edge, read with the head turned right.
    {
        // The quarter turn sends local x down the page and local y to the left, so the 200 by 13
        // box covers x from w - 22 to w - 9, right of the rule. The saved state undoes the turn
        // before the upright text is drawn.
        juce::Graphics::ScopedSaveState saved(g);
        g.addTransform(juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi).translated(w - 9.0f, 22.0f));
        g.setColour(product.onAccent);
        g.setFont(fonts.sans(10.5f, false, 0.28f));
        g.drawText(maker::line, juce::Rectangle<float>(0.0f, 0.0f, 200.0f, 13.0f), centredLeft, false);
    }

    g.setColour(product.onAccent);
    g.setFont(fonts.grotesk(p.wordmarkHeight, true, 0.06f));
    g.drawText(maker::name, juce::Rectangle<float>(22.0f, p.wordmarkTop, w - 52.0f, 34.0f), centredLeft, false);

    g.setFont(fonts.sans(10.5f, false, 0.26f));
    g.drawText(maker::tagline, juce::Rectangle<float>(22.0f, p.taglineTop, w - 62.0f, 12.0f), centredLeft, false);

    g.fillRect(22.0f, p.ruleTop, w - 62.0f, 1.5f);

    const float s = p.nameHeight;
    g.setFont(fonts.sans(s, true, 0.0f));
    g.drawText(product.nameLine1, juce::Rectangle<float>(22.0f, p.nameTop, w - 42.0f, 1.2f * s), centredLeft, false);
    // The line count pushes the subtitle down: in the detail view its top is 112 + 38.08 + 10 =
    // 160.08 for one name line and 198.16 for two.
    int lines = 1;
    if (product.nameLine2.isNotEmpty())
    {
        g.drawText(product.nameLine2, juce::Rectangle<float>(22.0f, p.nameTop + 1.12f * s, w - 42.0f, 1.2f * s),
                   centredLeft, false);
        lines = 2;
    }

    g.setFont(fonts.sans(10.5f, false, 0.12f));
    g.drawText(product.subtitle.toUpperCase(),
               juce::Rectangle<float>(22.0f, p.nameTop + 1.12f * s * static_cast<float>(lines) + 10.0f, w - 52.0f, 14.0f),
               centredLeft, false);

    // An empty function would throw when called, so it is tested first.
    if (product.drawGlyph && getHeight() >= glyphMinimumHeight)
        product.drawGlyph(g, { 22.0f, h - 150.0f, 80.0f, 80.0f }, product.onAccent);

    g.setColour(product.onAccent);
    g.setFont(fonts.sans(10.5f, false, 0.16f));
    g.drawText(maker::location, juce::Rectangle<float>(22.0f, h - 35.0f, w - 52.0f, 15.0f), centredLeft, false);
}

} // namespace vmui
