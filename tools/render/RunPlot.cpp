/*
 * Records a render's meter readings and draws them as two stacked panels on one time axis,
 * loudness above and gain change below. RunRecorder takes a reading per block during the render;
 * afterwards drawRunPlot has plotLayout fix the areas and the gain scale, and draws the title,
 * panels and legends from that one layout. Each series becomes a polyline in curvePath, and
 * strokeCurve cuts it into dashes where the style asks for them and strokes it in short pieces.
 * drawRunPlot holds one mutex throughout, so pictures from parallel renders wait for each other.
 */
#include "RunPlot.h"

#include "FigureText.h"
#include "PlotStyle.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace keldra::render
{
namespace
{
// Text and strokes are laid out for this size and scaled with the picture.
constexpr float referenceWidth = 1280.0f, referenceHeight = 720.0f;

// Distance between two labelled rows of the loudness panel.
constexpr float loudnessGridLu = 6.0f;

// Typefaces are shared by every thread of a batch, and glyph rendering on one
// face is not safe from two threads at once, so pictures are drawn one at a time.
std::mutex drawing;

// The rows must stand in the order of the PlotCurve enumerators, because plotCurveStyle uses the
// enumerator's value as the index. Thickness and dash length are in units of the reference size
// and are scaled when stroked; a dash length of 0 means a solid line.
const std::array<PlotCurveStyle, 10>& curveStyles()
{
    using namespace plotStyle;
    static const std::array<PlotCurveStyle, 10> styles { {
        { "momentary in", hair, 1.0f, 0.0f },
        { "momentary out", accent.interpolatedWith(surface, 0.4f), 1.0f, 0.0f },
        { "short-term in", mute, 1.8f, 0.0f },
        { "short-term out", accent, 2.4f, 0.0f },
        { "target", ink, 1.2f, 8.0f },
        { "dynamic EQ", quiet, 1.6f, 6.0f },
        { "auto level", accent.interpolatedWith(surface, 0.35f), 1.8f, 6.0f },
        { "compressor", accent, 2.0f, 0.0f },
        { "limiter", ink, 1.6f, 0.0f },
        { "safe clip", ink, 1.4f, 2.0f },
    } };
    return styles;
}

// The smallest of 1, 2, 3, 6, 12, 24 ... dB at or above `value`.
float wholeGainStep(float value)
{
    for (const float step : { 1.0f, 2.0f, 3.0f, 6.0f, 12.0f, 24.0f, 48.0f })
        if (value <= step)
            return step;
    // The widest scale there is. A gain beyond 96 dB runs out of the panel and is cut off by its
    // clip region.
    return 96.0f;
}

// About eight labelled times across the run.
double timeGridSeconds(double duration)
{
    // Takes the first step that divides the run into at most ten parts. A run of 95 s gives 19
    // parts at 5 s but 9.5 at 10 s, so the lines stand at 0, 10 ... 90. Runs longer than 12000 s
    // fall through to one line an hour.
    for (const double step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0 })
        if (duration / step <= 10.0)
            return step;
    return 3600.0;
}

// The grid step picks the format, not the time itself, so all labels of one axis look alike: 90 s
// reads "90" on a 30 s grid and "1:30" would need a step of a minute or more. Minutes are not
// carried into hours, so 3600 s reads "60:00".
std::string timeLabel(double seconds, double step)
{
    char text[32];
    if (step >= 60.0)
        std::snprintf(text, sizeof(text), "%d:%02d", static_cast<int>(seconds) / 60, static_cast<int>(seconds) % 60);
    else if (step >= 1.0)
        std::snprintf(text, sizeof(text), "%.0f", seconds);
    else
        std::snprintf(text, sizeof(text), "%.1f", seconds);
    return text;
}

// A plus sign marks boosts; zero and negative values print as they are. %g drops trailing zeros,
// giving "+6", "0" and "-12".
std::string decibelLabel(float value)
{
    char text[16];
    std::snprintf(text, sizeof(text), value > 0.0f ? "+%g" : "%g", static_cast<double>(value));
    return text;
}

// Maps a curve to the series it is drawn from. The target has no readings, as drawLoudnessPanel
// draws it as a straight line, so its case shares the final return only to give every path a
// value; no caller asks for it. Without a default label, a compiler can warn when a new enumerator
// is not handled here.
const std::vector<float>& valuesOf(const RunSeries& series, PlotCurve curve)
{
    switch (curve)
    {
        case PlotCurve::momentaryIn: return series.momentaryIn;
        case PlotCurve::momentaryOut: return series.momentaryOut;
        case PlotCurve::shortTermIn: return series.shortTermIn;
        case PlotCurve::shortTermOut: return series.shortTermOut;
        case PlotCurve::deq: return series.deqDb;
        case PlotCurve::autoLevel: return series.autoLevelDb;
        case PlotCurve::compressor: return series.compressorDb;
        case PlotCurve::limiter: return series.limiterDb;
        case PlotCurve::safeClip:
        case PlotCurve::target: break;
    }
    return series.safeClipDb;
}

// The software renderer fills a path through a table with, for every pixel
// row the path spans, room for as many edges as its most crossed row holds: a
// single stroke through a long run, whose curves cross each row thousands of
// times, costs a table of tens of megabytes, and more for a larger picture.
// Stroked in pieces of a few dozen segments, each table holds only its own
// piece's crossings. A piece begins with the last segment of the one before,
// so that every joint lies inside a piece and is drawn as a joint.
constexpr int segmentsPerPiece = 64;

// `path` holds polylines only (sub-path starts and lines).
void strokeInPieces(juce::Graphics& g, const juce::Path& path, const juce::PathStrokeType& stroke)
{
    // `last` is the end of the newest segment and `previous` its start. `pointsInSubPath` tells
    // whether `previous` belongs to the current sub-path: after a fresh start it is 1, and
    // `previous` is still a point from before the break.
    juce::Path piece;
    int segments = 0, pointsInSubPath = 0;
    juce::Point<float> previous, last;
    for (juce::Path::Iterator element(path); element.next();)
    {
        const juce::Point<float> point { element.x1, element.y1 };
        if (element.elementType == juce::Path::Iterator::startNewSubPath)
        {
            piece.startNewSubPath(point);
            last = point;
            pointsInSubPath = 1;
            continue;
        }
        if (element.elementType != juce::Path::Iterator::lineTo)
            continue;
        // The full piece is stroked only when a further segment arrives. After points P0 to P64
        // the piece holds 64 segments; P65 then opens the next one with the line from P63 to P64,
        // counted as its first segment, so the joint at P64 is drawn. If the sub-path has just
        // begun there is no joint to keep, and the piece simply starts at its first point.
        if (segments == segmentsPerPiece)
        {
            g.strokePath(piece, stroke);
            piece.clear();
            piece.startNewSubPath(pointsInSubPath >= 2 ? previous : last);
            segments = 0;
            if (pointsInSubPath >= 2)
            {
                piece.lineTo(last);
                segments = 1;
            }
        }
        piece.lineTo(point);
        ++segments;
        ++pointsInSubPath;
        previous = last;
        last = point;
    }
    if (! piece.isEmpty())
        g.strokePath(piece, stroke);
}

// The centre lines of a dashed line along `path`: dashes of `dash` and gaps
// of `gap`, the pattern running on across the path's breaks, as the
// framework's dashed stroke cuts them before stroking them.
juce::Path dashCentreLines(const juce::Path& path, float dash, float gap)
{
    juce::Path lines;
    // `inDash` says which part of the pattern is running, `inLine` whether a dash has been opened
    // in `lines` and not yet ended. `left` carries over from segment to segment, so a dash can
    // bend around a corner of the curve and the pattern does not restart at each reading.
    bool inDash = true, inLine = false, subPathStarts = true;
    float left = dash; // of the current dash or gap
    juce::PathFlatteningIterator segment(path);
    juce::Point<float> end;
    while (segment.next())
    {
        const juce::Point<float> start { segment.x1, segment.y1 };
        end = { segment.x2, segment.y2 };
        if (inDash)
        {
            if (inLine && ! subPathStarts)
                lines.lineTo(start);
            else
                lines.startNewSubPath(start);
            inLine = true;
        }
        const float length = start.getDistanceFrom(end);
        float along = 0.0f;
        // Each pass ends one dash or gap inside the segment. With a dash of 8 and a gap of 4, a
        // segment of length 20 gives dashes from 0 to 8 and from 12 to 20 and leaves a full gap of
        // 4 for the next segment. `left` stays above zero, so a segment of no length skips the
        // loop and never reaches the division by `length`.
        while (length - along >= left)
        {
            along += left;
            const auto point = start + (end - start) * (along / length);
            if (inDash)
            {
                lines.lineTo(point);
                inLine = false;
            }
            else
            {
                lines.startNewSubPath(point);
                inLine = true;
            }
            inDash = ! inDash;
            left = inDash ? dash : gap;
        }
        left -= length - along;
        if (segment.closesSubPath && inDash && inLine)
        {
            lines.lineTo(end);
            inLine = false;
        }
        subPathStarts = segment.closesSubPath;
    }
    // The path ended within a dash, which is closed at the last point and so comes out shorter.
    if (inDash && inLine)
        lines.lineTo(end);
    return lines;
}

// Dashes are cut as centre lines first, so that dashed curves also go through strokeInPieces. Butt
// ends keep each dash at its nominal length; rounded ones would eat into the gaps of 4 units.
void strokeCurve(juce::Graphics& g, const juce::Path& path, const PlotCurveStyle& style, float scale)
{
    const juce::PathStrokeType stroke(style.thickness * scale, juce::PathStrokeType::curved,
                                      juce::PathStrokeType::butt);
    g.setColour(style.colour);
    strokeInPieces(g, style.dashLength > 0.0f ? dashCentreLines(path, style.dashLength * scale, 4.0f * scale) : path,
                   stroke);
}

// One curve through the readings; `y` maps a reading, or gives nullopt where
// the curve breaks.
template <typename MapY>
juce::Path curvePath(const RunSeries& series, const std::vector<float>& values, const PlotLayout& layout, MapY y)
{
    // `open` is false at the start and after each reading that `y` rejects, so the next accepted
    // reading begins a new sub-path and no line bridges the hole. The loop stops at the shorter of
    // the two vectors.
    juce::Path path;
    bool open = false;
    for (size_t i = 0; i < values.size() && i < series.seconds.size(); ++i)
    {
        const auto point = y(values[i]);
        if (! point)
        {
            open = false;
            continue;
        }
        const float x = layout.xOf(series.seconds[i]);
        if (open)
            path.lineTo(x, *point);
        else
            path.startNewSubPath(x, *point);
        open = true;
    }
    return path;
}

// Draws a panel's rows, time lines and frame. Time labels appear only under the gain panel, which
// is recognised by its address: callers must pass the layout's own rectangle, since a copy would
// lose the labels.
void drawGrid(juce::Graphics& g, const PlotLayout& layout, const juce::Rectangle<float>& area,
              const std::vector<std::pair<float, std::string>>& rows)
{
    using namespace plotStyle;
    const float s = layout.scale;
    g.setFont(numberFont(12.0f * s));
    for (const auto& [y, label] : rows)
    {
        g.setColour(hair);
        g.drawHorizontalLine(static_cast<int>(std::lround(y)), area.getX(), area.getRight());
        g.setColour(quiet);
        g.drawText(label, juce::Rectangle<float>(area.getX() - 46.0f * s, y - 8.0f * s, 40.0f * s, 16.0f * s),
                   juce::Justification::centredRight, false);
    }
    const double step = timeGridSeconds(layout.durationSeconds);
    // The small tolerance keeps the last line when the summed steps overshoot by rounding: 0.1
    // added three times is slightly more than 0.3.
    for (double t = 0.0; t <= layout.durationSeconds + 1e-9; t += step)
    {
        const float x = layout.xOf(t);
        g.setColour(hair);
        g.drawVerticalLine(static_cast<int>(std::lround(x)), area.getY(), area.getBottom());
        if (&area == &layout.gainArea)
        {
            g.setColour(quiet);
            g.drawText(timeLabel(t, step), juce::Rectangle<float>(x - 30.0f * s, area.getBottom() + 4.0f * s,
                                                                  60.0f * s, 16.0f * s),
                       juce::Justification::centredTop, false);
        }
    }
    // The frame comes last, so that it covers the paler grid lines on the panel's edges.
    g.setColour(mute);
    g.drawRect(area, 1.0f);
}

// The title stands in the space above the area, from 22 to 4 units over its top edge. plotLayout's
// top margin and the gap between the panels must leave room for it.
void drawPanelTitle(juce::Graphics& g, const PlotLayout& layout, const juce::Rectangle<float>& area,
                    const char* text)
{
    using namespace plotStyle;
    const float s = layout.scale;
    g.setColour(mute);
    g.setFont(labelFont(13.0f * s, true));
    g.drawText(text, juce::Rectangle<float>(area.getX(), area.getY() - 22.0f * s, area.getWidth(), 18.0f * s),
               juce::Justification::bottomLeft, false);
}

// Fills the margin to the right of the area. Offset, sample and label reach 18 + 36 + 140 = 194
// units, just inside the 200 that plotLayout reserves. Samples go through strokeCurve, so they
// show the same colour, thickness and dashes as the curves.
void drawLegend(juce::Graphics& g, const PlotLayout& layout, const juce::Rectangle<float>& area,
                std::initializer_list<PlotCurve> curves)
{
    using namespace plotStyle;
    const float s = layout.scale;
    float y = area.getY() + 6.0f * s;
    const float x = area.getRight() + 18.0f * s;
    g.setFont(labelFont(13.0f * s, false));
    for (const auto curve : curves)
    {
        const auto& style = plotCurveStyle(curve);
        juce::Path sample;
        sample.startNewSubPath(x, y + 9.0f * s);
        sample.lineTo(x + 28.0f * s, y + 9.0f * s);
        strokeCurve(g, sample, style, s);
        g.setColour(ink);
        g.drawText(style.label, juce::Rectangle<float>(x + 36.0f * s, y, 140.0f * s, 18.0f * s),
                   juce::Justification::centredLeft, false);
        y += 22.0f * s;
    }
}

// The file's name, and what the master reached against what came in.
void drawTitle(juce::Graphics& g, const PlotLayout& layout, const PlotCaption& caption, int width)
{
    using namespace plotStyle;
    const float s = layout.scale;
    const float titleLeft = layout.loudnessArea.getX();
    // The right margin mirrors the left one, so the title may run on above the legends; longer
    // text ends in an ellipsis.
    const float titleWidth = static_cast<float>(width) - 2.0f * titleLeft;
    g.setColour(ink);
    g.setFont(numberFont(24.0f * s, true));
    g.drawText(caption.fileName, juce::Rectangle<float>(titleLeft, 16.0f * s, titleWidth, 30.0f * s),
               juce::Justification::centredLeft, true);
    const std::string figures = "output " + figureText(caption.outputLufs, "LUFS") + " integrated, "
                                + figureText(caption.outputTruePeakDbtp, "dBTP") + " true peak, range "
                                + measuredText(caption.outputRangeLu, "LU") + "     input "
                                + figureText(caption.inputLufs, "LUFS") + ", "
                                + figureText(caption.inputTruePeakDbtp, "dBTP");
    g.setColour(mute);
    g.setFont(labelFont(15.0f * s, false));
    g.drawText(figures, juce::Rectangle<float>(titleLeft, 48.0f * s, titleWidth, 20.0f * s),
               juce::Justification::centredLeft, true);
}

// Momentary and short-term loudness in and out, and the target where there is one.
void drawLoudnessPanel(juce::Graphics& g, const PlotLayout& layout, const RunSeries& series,
                       const PlotCaption& caption, std::optional<double> targetLufs)
{
    using namespace plotStyle;
    const float s = layout.scale;
    std::vector<std::pair<float, std::string>> rows;
    // The margin of 0.01 keeps the bottom row if the repeated subtraction lands slightly below it.
    for (float lufs = layout.loudnessTop; lufs >= layout.loudnessBottom - 0.01f; lufs -= loudnessGridLu)
        rows.emplace_back(layout.loudnessY(lufs), decibelLabel(lufs));
    drawPanelTitle(g, layout, layout.loudnessArea,
                   caption.channels > 2 ? "LOUDNESS  LUFS  (METERS OF THE FRONT LEFT AND RIGHT)" : "LOUDNESS  LUFS");
    drawGrid(g, layout, layout.loudnessArea, rows);
    {
        // The clip holds only inside this block. The legend lies outside the area and would vanish
        // if the clip were still in force.
        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(layout.loudnessArea.toNearestInt());
        const auto loudnessPoint = [&](float lufs) -> std::optional<float> {
            if (! isDrawnReading(true, lufs))
                return std::nullopt;
            // Readings beyond the scale run along the panel's edge instead of leaving it, so a
            // very quiet passage still shows as a continuous line.
            return layout.loudnessY(std::clamp(lufs, layout.loudnessBottom, layout.loudnessTop));
        };
        // Later curves cover earlier ones: short-term lies over momentary, and the target over
        // both. The legend has its own order, inputs before outputs.
        for (const auto curve : { PlotCurve::momentaryIn, PlotCurve::momentaryOut, PlotCurve::shortTermIn,
                                  PlotCurve::shortTermOut })
            strokeCurve(g, curvePath(series, valuesOf(series, curve), layout, loudnessPoint), plotCurveStyle(curve), s);
        if (targetLufs)
        {
            // The target is not clamped as the readings are; one outside the scale is cut away by
            // the clip region.
            juce::Path line;
            const float y = layout.loudnessY(static_cast<float>(*targetLufs));
            line.startNewSubPath(layout.loudnessArea.getX(), y);
            line.lineTo(layout.loudnessArea.getRight(), y);
            strokeCurve(g, line, plotCurveStyle(PlotCurve::target), s);
        }
    }
    if (targetLufs)
        drawLegend(g, layout, layout.loudnessArea,
                   { PlotCurve::momentaryIn, PlotCurve::shortTermIn, PlotCurve::momentaryOut, PlotCurve::shortTermOut,
                     PlotCurve::target });
    else
        drawLegend(g, layout, layout.loudnessArea,
                   { PlotCurve::momentaryIn, PlotCurve::shortTermIn, PlotCurve::momentaryOut, PlotCurve::shortTermOut });
}

// Every stage's gain change around a line at 0 dB, and the time axis's caption under it.
void drawGainPanel(juce::Graphics& g, const PlotLayout& layout, const RunSeries& series)
{
    using namespace plotStyle;
    const float s = layout.scale;
    // Aims at about six rows. A scale from +6 to -12 dB gives 18 / 6 = 3, so rows stand every 3
    // dB.
    const float gainStep = wholeGainStep((layout.gainTop - layout.gainBottom) / 6.0f);
    std::vector<std::pair<float, std::string>> rows;
    // Starting at a multiple of the step puts a row on 0 dB. From +1 to -24 dB the step is 6, and
    // the rows begin at 0 instead of +1.
    for (float db = std::floor(layout.gainTop / gainStep) * gainStep; db >= layout.gainBottom - 0.01f; db -= gainStep)
        rows.emplace_back(layout.gainY(db), decibelLabel(db));
    drawPanelTitle(g, layout, layout.gainArea, "GAIN CHANGE  dB");
    drawGrid(g, layout, layout.gainArea, rows);
    // Drawn again over the pale grid row, so that no change stands out. plotLayout keeps 0 dB
    // inside the scale, which reaches at least from +1 to -3.
    g.setColour(mute);
    g.drawHorizontalLine(static_cast<int>(std::lround(layout.gainY(0.0f))), layout.gainArea.getX(),
                         layout.gainArea.getRight());
    {
        juce::Graphics::ScopedSaveState clipped(g);
        g.reduceClipRegion(layout.gainArea.toNearestInt());
        const auto gainPoint = [&](float db) -> std::optional<float> {
            if (! isDrawnReading(false, db))
                return std::nullopt;
            // Not clamped, because plotLayout fits the scale to these same readings.
            return layout.gainY(db);
        };
        for (const auto curve : { PlotCurve::deq, PlotCurve::autoLevel, PlotCurve::compressor, PlotCurve::limiter,
                                  PlotCurve::safeClip })
            strokeCurve(g, curvePath(series, valuesOf(series, curve), layout, gainPoint), plotCurveStyle(curve), s);
    }
    drawLegend(g, layout, layout.gainArea,
               { PlotCurve::deq, PlotCurve::autoLevel, PlotCurve::compressor, PlotCurve::limiter, PlotCurve::safeClip });

    g.setColour(mute);
    g.setFont(labelFont(12.0f * s, false));
    g.drawText("time  s", juce::Rectangle<float>(layout.gainArea.getRight() + 18.0f * s, layout.gainArea.getBottom() + 4.0f * s,
                                                 160.0f * s, 16.0f * s),
               juce::Justification::centredLeft, false);
}
} // namespace

// `outputOffsetDb` is the gain applied after the processor, which its meters cannot see; it has to
// match the outputGain given to renderStream for the curves to agree with the written file.
RunRecorder::RunRecorder(double rate, int latencySamples, double outputOffsetDb, int columns, double expectedSeconds)
    : sampleRate(rate), latency(latencySamples), outputOffset(static_cast<float>(outputOffsetDb)),
      readings(columns, expectedSeconds)
{
}

// Takes whatever the meters show at the moment of the call, so it belongs directly after the
// block's processBlock, where renderStream runs afterBlock. The offset shifts only the two output
// loudness readings, not the input or the stages' gains.
void RunRecorder::addBlock(const VelmoraKeldraProcessor& processor, std::int64_t streamStart, int frames)
{
    const auto& m = processor.getPublishedMeters();
    // A reading shifts with the gain; one not yet measured stays as it is.
    const auto afterGain = [this](float lufs) { return lufs > unmeasuredLufs ? lufs + outputOffset : lufs; };
    RunReading reading;
    reading.momentaryIn = m.momentaryIn.load();
    reading.shortTermIn = m.shortTermIn.load();
    reading.momentaryOut = afterGain(m.momentaryOut.load());
    reading.shortTermOut = afterGain(m.shortTermOut.load());
    reading.deqDb = m.deqGainDb.load();
    reading.autoLevelDb = m.autoLevelGainDb.load();
    // The meters of these three stages give the amount of reduction; negated, a reduction of 3 dB
    // is drawn at -3, on the same axis as the gains above.
    reading.compressorDb = -m.compGainReductionDb.load();
    reading.limiterDb = -m.limGainReductionDb.load();
    reading.safeClipDb = -m.safeClipDb.load();
    // The reading is placed at the block's end, in the time of the written output. With a latency
    // of 1000 frames, the first block of 512 ends at frame -488, so times are negative while the
    // latency is still being discarded.
    readings.add(static_cast<double>(streamStart - latency + frames) / sampleRate, reading);
}

const PlotCurveStyle& plotCurveStyle(PlotCurve curve) { return curveStyles()[static_cast<size_t>(curve)]; }

// Serves both panels, since plotLayout gives them the same left edge and width. A run of no length
// puts everything at the left edge instead of dividing by zero.
float PlotLayout::xOf(double seconds) const
{
    const double fraction = durationSeconds > 0.0 ? seconds / durationSeconds : 0.0;
    return loudnessArea.getX() + static_cast<float>(fraction) * loudnessArea.getWidth();
}

float PlotLayout::loudnessY(float lufs) const
{
    return juce::jmap(lufs, loudnessTop, loudnessBottom, loudnessArea.getY(), loudnessArea.getBottom());
}

float PlotLayout::gainY(float db) const
{
    return juce::jmap(db, gainTop, gainBottom, gainArea.getY(), gainArea.getBottom());
}

PlotLayout plotLayout(int width, int height, double durationSeconds, const RunSeries& series)
{
    PlotLayout layout;
    // The tighter side decides the scale, so text is never stretched. At 1920 by 720 it stays 1,
    // and the added width goes to the panels: 1920 - 200 - 64 = 1656 pixels.
    const float s = std::min(static_cast<float>(width) / referenceWidth, static_cast<float>(height) / referenceHeight);
    layout.scale = s;
    layout.durationSeconds = durationSeconds;

    const float left = 64.0f * s, right = static_cast<float>(width) - 200.0f * s;
    const float top = 104.0f * s, bottom = static_cast<float>(height) - 44.0f * s;
    const float gap = 44.0f * s;
    const float loudnessHeight = (bottom - top - gap) * 0.6f;
    layout.loudnessArea = { left, top, right - left, loudnessHeight };
    layout.gainArea = { left, top + loudnessHeight + gap, right - left, bottom - top - gap - loudnessHeight };

    // The scale covers the largest boost and the largest cut over all stages, each rounded up to a
    // step: +4.2 and -7 dB give +6 and -12. Readings that are not finite are skipped, as a single
    // infinite one would widen the scale to 96 dB. The floor of 3 dB on the cut keeps an almost
    // idle run from being magnified.
    float largestBoost = 0.0f, largestCut = 0.0f;
    for (const auto* values : { &series.deqDb, &series.autoLevelDb, &series.compressorDb, &series.limiterDb,
                                &series.safeClipDb })
        for (const float v : *values)
            if (std::isfinite(v))
            {
                largestBoost = std::max(largestBoost, v);
                largestCut = std::max(largestCut, -v);
            }
    layout.gainTop = wholeGainStep(largestBoost);
    layout.gainBottom = -wholeGainStep(std::max(largestCut, 3.0f));
    return layout;
}

// One column per pixel of the panels' width, rounded up; 1016 at the reference size. The width
// depends on the picture's size alone, so an empty series and a duration of 0 serve here.
int plotColumns(int width, int height)
{
    return static_cast<int>(std::ceil(plotLayout(width, height, 0.0, RunSeries {}).loudnessArea.getWidth()));
}

juce::Image drawRunPlot(const RunSeries& series, const PlotCaption& caption, std::optional<double> targetLufs,
                        double durationSeconds, int width, int height)
{
    // Held until the picture is finished, as text is drawn in every part of it.
    const std::lock_guard<std::mutex> oneAtATime(drawing);
    const auto layout = plotLayout(width, height, durationSeconds, series);

    // A software image, so drawing goes through the renderer whose memory use strokeInPieces keeps
    // down.
    juce::Image image(juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(plotStyle::surface);
    drawTitle(g, layout, caption, width);
    drawLoudnessPanel(g, layout, series, caption, targetLufs);
    drawGainPanel(g, layout, series);
    return image;
}

std::string pngBytes(const juce::Image& image)
{
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream(image, stream);
    // The size is passed along because PNG data contains zero bytes, at which a plain C string
    // would end. Callers must likewise use the string's size.
    return std::string(static_cast<const char*>(stream.getData()), stream.getDataSize());
}

} // namespace keldra::render
