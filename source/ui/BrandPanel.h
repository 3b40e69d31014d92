#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vmui
{

// What the brand column shows for one product of the family.
struct Product
{
    juce::Colour accent;   // the column's ground
    juce::Colour onAccent; // everything drawn on it
    juce::String nameLine1;
    juce::String nameLine2; // may be empty
    juce::String subtitle;
    // Draws the product's glyph into a square in the given colour; may be empty.
    std::function<void(juce::Graphics&, juce::Rectangle<float>, juce::Colour)> drawGlyph;
};

// The coloured column along the page's left edge. Passive: it takes no
// clicks and changes only with the view, through its compact flag.
class BrandPanel : public juce::Component
{
public:
    explicit BrandPanel(Product productToShow);
    ~BrandPanel() override;

    void paint(juce::Graphics& g) override;

    const Product product;
    bool compact = false;
};

} // namespace vmui
