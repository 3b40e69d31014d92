/*
 * Paints the meter column from one page state and gives the rectangles of its parts, so that a
 * caller can repaint just what changed. Painter and area functions work from the same Panel
 * measurements but repeat some offsets as plain numbers: a bar or text moved in one has to move in
 * the other, or a repaint misses part of it. Levels become positions through peakFraction and
 * loudnessFraction, which clamp to the ends of their scales. Drawing runs back to front, so the
 * holds and the target line lie over the bars.
 */
#include "ui/MeterPanel.h"

#include "ui/Caption.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/MeterTexts.h"
#include "ui/Outline.h"

#include <cmath>

namespace vmui
{
namespace
{
// The top of the bars, and the y of 0 on both scales. It has to agree with Panel: the bottom is
// height + 14 and the scale height - 120 high, which leaves 14 + 120 = 134 whatever the height.
constexpr float scaleTop = 134.0f;
// The bar's outline and the fill's inset inside it.
constexpr float barOutline = 1.2f;
constexpr float fillInset = 1.6f;

constexpr float narrowBar = 22.0f; // one channel of mono or stereo, and the loudness bars
// Equal to one channel pitch plus a narrow bar, 28 + 22 = 50, so a wide bar covers just the room
// of a stereo pair.
constexpr float wideBar = 50.0f;   // the loudest channel of a bed

// The bars' left edges from the panel's left edge.
constexpr float peakInLeft = 34.0f, peakOutLeft = 92.0f, channelPitch = 28.0f;
constexpr float loudnessInLeft = 154.0f, loudnessOutLeft = 182.0f;

// A hold this low is an unmeasured channel, not a level.
constexpr float lowestHoldDb = -100.0f;

const juce::Justification centredLeft = juce::Justification::centredLeft;
const juce::Justification centredRight = juce::Justification::centredRight;

// Places the scales on the page. With a height of 520 the scale is 400 high and runs from y 134
// down to 534; -30 dB is half of the peak scale, so peakY gives 534 - 0.5 * 400 = 334.
struct Panel
{
    float x, width, height;

    explicit Panel(const PageGeometry& geometry)
        : x(geometry.panelLeft()), width(geometry.panelWidth()), height(geometry.panelHeight())
    {
    }

    float bottom() const { return height + 14.0f; }
    float scaleHeight() const { return height - 120.0f; }
    float peakY(float db) const { return bottom() - peakFraction(db) * scaleHeight(); }
    float loudnessY(float lufs) const { return bottom() - loudnessFraction(lufs) * scaleHeight(); }
};

// Expects a fraction from 0 to 1, as the two fraction functions return; a larger one would carry
// the fill out through the top of the frame.
void paintBar(juce::Graphics& g, const Panel& panel, float x, float width, float fraction, juce::Colour colour)
{
    const juce::Rectangle<float> frame(x, scaleTop, width, panel.scaleHeight());
    g.setColour(Colours::cream);
    g.fillRect(frame);
    g.setColour(Colours::ink);
    strokeOutline(g, frame, barOutline);

    // The fill stays inside the outline at every level, full scale included.
    const float inner = std::max(0.0f, panel.height - 123.2f);
    // The 123.2 is the 120 of scaleHeight plus the inset at both ends, 2 * 1.6. At height 520
    // inner is 396.8 and innerBottom 532.4, so a full bar's top lies at 135.6, clear of the
    // outline, which reaches 0.6 inside the frame.
    const float innerBottom = scaleTop + fillInset + inner;
    const float filled = fraction * inner;
    g.setColour(colour);
    g.fillRect(x + fillInset, innerBottom - filled, width - 2.0f * fillInset, filled);
}

void paintHold(juce::Graphics& g, const Panel& panel, float barX, float barWidth, float holdDb)
{
    // Written as a negation so that NaN returns too. A hold between -100 and -60 dB is still
    // drawn, at the foot of the scale, because peakFraction clamps it to 0.
    if (! (holdDb > lowestHoldDb))
        return;
    g.setColour(Colours::ink);
    g.fillRect(barX - 1.0f, panel.peakY(holdDb) - 1.0f, barWidth + 2.0f, 2.0f);
}

// Each mark's tick runs from tickX for tickLength, except where its label
// stands: there it stops short of the label's text on either side.
void paintScale(juce::Graphics& g, std::initializer_list<int> marks, float tickX, float tickLength,
                juce::Rectangle<float> labelArea, juce::Justification justification,
                const std::function<float(float)>& yOf)
{
    const auto font = Fonts::get().grotesk(10.0f, false, 0.0f);
    g.setFont(font);
    const float clearance = static_cast<float>(textClearance);
    for (int mark : marks)
    {
        const float y = yOf(static_cast<float>(mark));
        const juce::String label(mark);
        const float textWidth = font.getStringWidthFloat(label);
        // The text's extent follows from the edge it is set against; a justification without the
        // right flag is taken as left.
        const float textLeft = justification.testFlags(juce::Justification::right) ? labelArea.getRight() - textWidth
                                                                                   : labelArea.getX();
        // Cut at whole pixels, so that no antialiased end creeps into the clearance.
        const float tickEnd = tickX + tickLength;
        // The peak ticks run from x + 2 to x + 30 around labels that end at x + 28, so a piece may
        // remain on either side. The loudness ticks end at x + 214, before their labels at x +
        // 216, so there only the left piece can remain. A piece with no length left is skipped.
        const float beforeText = std::min(tickEnd, std::floor(textLeft - clearance));
        const float afterText = std::max(tickX, std::ceil(textLeft + textWidth + clearance));
        g.setColour(Colours::hair);
        if (beforeText > tickX)
            fillHorizontalLine(g, tickX, y, beforeText - tickX);
        if (tickEnd > afterText)
            fillHorizontalLine(g, afterText, y, tickEnd - afterText);
        g.setColour(Colours::mute);
        // The label area is 14 high, so starting it 7 above y centres the text on its tick.
        g.drawText(label, labelArea.withY(y - 7.0f), justification, false);
    }
}

void paintLamp(juce::Graphics& g, juce::Rectangle<float> lamp, const char* text, bool lit, juce::Colour accent)
{
    g.setColour(lit ? accent : Colours::cream);
    g.fillRect(lamp);
    g.setColour(Colours::ink);
    strokeOutline(g, lamp, barOutline);
    g.setFont(Fonts::get().grotesk(11.0f, true, 0.08f));
    g.setColour(lit ? Colours::cream : Colours::mute);
    g.drawText(text, lamp, juce::Justification::centred, false);
}
} // namespace

juce::Rectangle<float> meterPanelArea(const PageGeometry& geometry)
{
    const Panel panel(geometry);
    // From the separator, 14 left of the panel, down past the separator's foot.
    return { panel.x - 15.0f, 86.0f, panel.width + 15.0f, panel.height + 3.0f };
}

juce::Rectangle<float> peakBarsArea(const PageGeometry& geometry)
{
    // Holds reach a pixel past each bar and above its top.
    const Panel panel(geometry);
    const float left = panel.x + peakInLeft - 2.0f;
    // The output side ends at 92 + 50 = 142 with two narrow bars as with one wide bar, so this one
    // area fits every layout.
    return { left, scaleTop - 2.0f, panel.x + peakOutLeft + wideBar + 2.0f - left, panel.scaleHeight() + 4.0f };
}

juce::Rectangle<float> loudnessBarsArea(const PageGeometry& geometry)
{
    const Panel panel(geometry);
    // The target line runs from x + 152 to x + 206, past the bars on both sides; the area holds it
    // and stops at x + 208, where the scale's ticks begin.
    return { panel.x + 151.0f, scaleTop - 2.0f, 57.0f, panel.scaleHeight() + 4.0f };
}

juce::Rectangle<float> barCaptionsArea(const PageGeometry& geometry)
{
    const Panel panel(geometry);
    // Sized for wide bars, whose caption areas are 58 wide and start 4 before the bar: x + 30 to x
    // + 88 for the input, x + 88 to x + 146 for the output.
    return { panel.x + peakInLeft - 4.0f, panel.height + 15.0f, 116.0f, 12.0f };
}

juce::Rectangle<float> loudnessLinesArea(const PageGeometry& geometry)
{
    const Panel panel(geometry);
    // Spans both text lines, each 14 high, at 32 and 47 below the panel height: 47 + 14 - 32 = 29.
    return { panel.x, panel.height + 32.0f, 300.0f, 29.0f };
}

juce::Rectangle<float> clipInLampArea(const PageGeometry& geometry)
{
    return { geometry.panelLeft() + 36.5f, 106.5f, 67.0f, 19.0f };
}

juce::Rectangle<float> clipOutLampArea(const PageGeometry& geometry)
{
    return { geometry.panelLeft() + 112.5f, 106.5f, 67.0f, 19.0f };
}

void paintMeterPanel(juce::Graphics& g, const PageState& state)
{
    // A repaint elsewhere on the page ends here, before any bar or text is worked out.
    if (! g.clipRegionIntersects(meterPanelArea(state.geometry).getSmallestIntegerContainer()))
        return;
    const auto& m = state.meters;
    const Panel panel(state.geometry);
    const float x = panel.x;
    const PeakBars sides[] = { peakBars(m, true), peakBars(m, false) };
    const float sideLefts[] = { x + peakInLeft, x + peakOutLeft };

    g.setColour(Colours::hair);
    fillVerticalLine(g, x - 14.0f, 88.0f, panel.height);

    drawCaption(g, "MASTER", { x + panel.width - 74.0f, 87.0f, 74.0f, 14.0f }, centredRight, Colours::ink, 11.0f);
    drawCaption(g, "in", { x + 34.0f, 88.0f, 40.0f, 14.0f }, centredLeft, Colours::mute, 10.5f);
    drawCaption(g, "out", { x + 92.0f, 88.0f, 40.0f, 14.0f }, centredLeft, Colours::mute, 10.5f);
    drawCaption(g, "LUFS", { x + 154.0f, 88.0f, 70.0f, 14.0f }, centredLeft, Colours::mute, 10.5f);

    paintScale(g, { 0, -6, -12, -24, -36, -48, -60 }, x + 2.0f, 28.0f, { x, 0.0f, 28.0f, 14.0f }, centredRight,
               [&panel](float v) { return panel.peakY(v); });

    // Two narrow bars a side, or one wide bar across the room of both.
    const auto barWidth = [](const PeakBars& side) { return side.count == 1 ? wideBar : narrowBar; };
    // For the right output channel in stereo, s = 1 and k = 1 give 92 + 28 = 120 from the panel's
    // left edge.
    const auto barLeft = [&](size_t s, int k) { return sideLefts[s] + static_cast<float>(k) * channelPitch; };
    for (size_t s = 0; s < 2; ++s)
        for (int k = 0; k < sides[s].count; ++k)
            paintBar(g, panel, barLeft(s, k), barWidth(sides[s]),
                     peakFraction(sides[s].bars[static_cast<size_t>(k)].levelDb), state.accent);

    paintScale(g, { 0, -6, -12, -18, -24, -30, -36 }, x + 208.0f, 6.0f, { x + 216.0f, 0.0f, 32.0f, 14.0f },
               centredLeft, [&panel](float v) { return panel.loudnessY(v); });
    // Alpha 0x8C is 140 of 255, about 55 percent, which sets the input bar apart from the output
    // bar beside it.
    paintBar(g, panel, x + loudnessInLeft, narrowBar, loudnessFraction(m.momentaryIn),
             state.accent.withAlpha(static_cast<juce::uint8>(0x8C)));
    paintBar(g, panel, x + loudnessOutLeft, narrowBar, loudnessFraction(m.momentaryOut), state.accent);

    g.setColour(Colours::ink);
    // Has to follow both loudness bars, since paintBar fills its whole frame and would cover the
    // line.
    fillHorizontalLine(g, x + 152.0f, panel.loudnessY(targetLoudnessFor(m.channelCount)), 54.0f);

    const float captionY = panel.height + 15.0f;
    for (size_t s = 0; s < 2; ++s)
        for (int k = 0; k < sides[s].count; ++k)
        {
            const auto& bar = sides[s].bars[static_cast<size_t>(k)];
            const float left = barLeft(s, k), width = barWidth(sides[s]);
            // Drawn only after all the peak bars, for the same reason: a bar painted later would
            // hide its hold.
            paintHold(g, panel, left, width, bar.holdDb);
            // A wide bar's caption may be longer ("MAX LFE") and reaches past the bar.
            const auto captionArea = sides[s].count == 1
                                         ? juce::Rectangle<float>(left - 4.0f, captionY, width + 8.0f, 12.0f)
                                         : juce::Rectangle<float>(left, captionY, width, 12.0f);
            drawCaption(g, bar.caption, captionArea, juce::Justification::centred, Colours::mute, 9.5f);
        }

    paintLamp(g, clipInLampArea(state.geometry), "CLIP IN", m.clipInLamp, state.accent);
    paintLamp(g, clipOutLampArea(state.geometry), "CLIP OUT", m.clipOutLamp, state.accent);

    g.setColour(Colours::ink);
    g.setFont(Fonts::get().grotesk(11.5f, false, 0.0f));
    g.drawText(outputLoudnessLine(m), juce::Rectangle<float>(x, panel.height + 32.0f, 300.0f, 14.0f), centredLeft,
               false);
    g.setColour(Colours::quiet);
    g.setFont(Fonts::get().grotesk(11.0f, false, 0.0f));
    g.drawText(inputLoudnessLine(m), juce::Rectangle<float>(x, panel.height + 47.0f, 280.0f, 14.0f), centredLeft,
               false);
}

} // namespace vmui
