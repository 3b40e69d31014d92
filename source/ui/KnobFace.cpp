#include "ui/KnobFace.h"

#include <algorithm>

namespace vmui::knobs
{
namespace
{
// The face is drawn for a 55-pixel knob; smaller areas shrink it, larger
// ones leave it at its design size.
constexpr float designRadius = 27.5f;
constexpr float minimumScale = 0.4f;

// Radii in design pixels.
constexpr float bodyRadius = 17.9f;
constexpr float capRadius = 13.9f;
constexpr float valueArcRadius = 21.0f;
constexpr float valueArcThickness = 2.7f;

// The lit left side (from just past 6 o'clock up to about 11) and the shaded right.
constexpr float litFrom = 3.25f, litTo = 5.95f;
constexpr float shadeFrom = 0.1f, shadeTo = 3.04f;

constexpr int knurlCount = 56;

void fillCircle(juce::Graphics& g, juce::Point<float> c, float r)
{
    g.fillEllipse(c.x - r, c.y - r, 2.0f * r, 2.0f * r);
}

void outlineCircle(juce::Graphics& g, juce::Point<float> c, float r, float thickness)
{
    g.drawEllipse(c.x - r, c.y - r, 2.0f * r, 2.0f * r, thickness);
}

// Highlights and shades: flat ends, so they fade into the rim they sit on.
void strokeFlatArc(juce::Graphics& g, juce::Point<float> c, float r, float thickness, float from, float to,
                   juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc(c.x, c.y, r, r, 0.0f, from, to, true);
    g.setColour(colour);
    g.strokePath(arc, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void fillRadial(juce::Graphics& g, juce::Point<float> c, float r, juce::Point<float> from, float reach,
                std::initializer_list<std::pair<double, juce::uint32>> stops)
{
    const auto first = *stops.begin();
    const auto last = *(stops.end() - 1);
    juce::ColourGradient gradient(juce::Colour(first.second), from, juce::Colour(last.second),
                                  from + juce::Point<float>(reach, reach), true);
    for (auto it = stops.begin() + 1; it != stops.end() - 1; ++it)
        gradient.addColour(it->first, juce::Colour(it->second));
    g.setGradientFill(gradient);
    fillCircle(g, c, r);
}
} // namespace

void knurledSage(juce::Graphics& g, juce::Rectangle<float> bounds, float sliderPos, float startAngle,
                 float endAngle, juce::Colour, bool enabled)
{
    const auto c = bounds.getCentre();
    const float s = std::clamp(std::min(bounds.getWidth(), bounds.getHeight()) / 2.0f / designRadius,
                               minimumScale, 1.0f);
    const float R = bodyRadius * s;
    const float Rc = capRadius * s;

    // Six translucent layers, each a little smaller, stack into a soft shadow.
    g.setColour(juce::Colour(0x0417140Fu));
    for (float k : { 1.32f, 1.10f, 0.88f, 0.66f, 0.44f, 0.22f })
        fillCircle(g, { c.x, c.y + 1.7f * s }, R + k * s);

    // Body, lit from the top left.
    juce::ColourGradient body(juce::Colour(0xFFE5E2DAu), c.x - 0.72f * R, c.y - 0.72f * R,
                              juce::Colour(0xFFB5B1A7u), c.x + 0.85f * R, c.y + 0.85f * R, false);
    body.addColour(0.55, juce::Colour(0xFFCCC8BEu));
    g.setGradientFill(body);
    fillCircle(g, c, R);

    // Knurling: alternating dark and light ridges between the cap and the
    // rim. Ridges of one colour never touch, so each colour is stroked as one
    // path, which costs a fraction of a line per ridge.
    const float knurlInner = 0.98f * Rc;
    const float knurlOuter = 0.99f * R;
    juce::Path ridges[2];
    for (int i = 0; i < knurlCount; ++i)
    {
        const float phi = static_cast<float>(i) * juce::MathConstants<float>::twoPi / knurlCount;
        const juce::Point<float> direction(std::cos(phi), std::sin(phi));
        const auto from = c + direction * knurlInner;
        const auto to = c + direction * knurlOuter;
        ridges[i % 2].addLineSegment({ from, to }, 0.9f * s);
    }
    g.setColour(juce::Colour(0x24B0ACA2u));
    g.fillPath(ridges[0]);
    g.setColour(juce::Colour(0x2EEDEAE1u));
    g.fillPath(ridges[1]);

    strokeFlatArc(g, c, 0.955f * R, s, litFrom, litTo, juce::Colour(0x66F7F4EBu));

    // The cap sits in a shallow ring, shaded on its right.
    g.setColour(juce::Colour(0x1F8E897Eu));
    outlineCircle(g, c, 1.05f * Rc, 1.3f * s);
    strokeFlatArc(g, c, 1.08f * Rc, 1.6f * s, shadeFrom, shadeTo, juce::Colour(0x1F9A958Au));

    const juce::Point<float> glint(c.x - 0.4f * Rc, c.y - 0.48f * Rc);
    fillRadial(g, c, Rc, glint, 1.62f * Rc,
               { { 0.0, 0xFFF4F7F4u }, { 0.34, 0xFFD5E0D9u }, { 0.66, 0xFFC5D5CAu }, { 0.9, 0xFFA9BCAEu },
                 { 1.0, 0xFF9BB0A1u } });
    fillRadial(g, c, Rc, glint, 0.46f * Rc, { { 0.0, 0x2EF4F7F4u }, { 1.0, 0x00F4F7F4u } });
    strokeFlatArc(g, c, 0.92f * Rc, s, litFrom, litTo, juce::Colour(0x42F4F7F4u));
    g.setColour(juce::Colour(0x599BB0A1u));
    outlineCircle(g, c, Rc, 0.8f * s);

    const float theta = startAngle + sliderPos * (endAngle - startAngle);
    strokeArc(g, c, valueArcRadius * s, valueArcThickness * s, startAngle, theta,
              juce::Colour(enabled ? 0xFF7E9A88u : 0xFFB3C4B8u));

    g.setColour(juce::Colour(enabled ? 0xFF425248u : 0xFF8F8A7Eu));
    g.drawLine({ c.getPointOnCircumference(2.2f * s, theta), c.getPointOnCircumference(11.4f * s, theta) },
               2.6f * s);

    g.setColour(juce::Colour(0x549F9A8Du));
    outlineCircle(g, c, R, 0.7f * s);
}

void strokeArc(juce::Graphics& g, juce::Point<float> centre, float radius, float thickness, float fromAngle,
               float toAngle, juce::Colour colour, bool)
{
    if (toAngle <= fromAngle + 0.001f)
        return;

    juce::Path arc;
    arc.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
    g.setColour(colour);
    g.strokePath(arc, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace vmui::knobs
