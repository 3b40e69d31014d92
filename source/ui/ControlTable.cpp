/*
 * Describes the page's controls as data and turns a row of that data into bounds. The table is a
 * constant built once; the knob boxes in it are worked out from three small grids, and the other
 * boxes are written by hand in page units. placeOnPage holds no state: it takes a row and the
 * current geometry and picks the compact or the detail box, so a change of view needs only another
 * call per row with the new geometry. Nothing here creates a component.
 */
#include "ui/ControlTable.h"

namespace vmui
{
namespace
{
using Box = juce::Rectangle<int>;
using Kind = ControlKind;
using Page = ControlPage;
using Section = ControlSection;

// The stages' knobs tile a grid from its top left corner, one knob a cell.
struct KnobGrid
{
    // Left and top are the page position of the cell at column 0, row 0. Only the width differs
    // between grids; the height is shared through knobHeight.
    int left, top, cellWidth;
};
// The hand-placed rows below the grids don't follow this value. At 94 the EQ's two rows end at 422
// + 188 = 610, above its segments at 620; the compressor's three end at 704, above the toggle at
// 708; the limiter's two end at 788 + 94 = 882, above the segment at 894. At 96 the compressor's
// third row would reach 710 and run into its toggle.
constexpr int knobHeight = 94;
// Five columns reach 262 + 5 * 104 = 782, which stays left of the compressor's grid at 882.
constexpr KnobGrid eqKnobs { 262, 422, 104 };
// Same left edge and cell width as the EQ's grid, so the knob columns of the two stages line up.
constexpr KnobGrid limiterKnobs { 262, 694, 104 };
// Four columns end at 882 + 4 * 95 = 1262. The third row uses two cells and ends at 1072, leaving
// room for the segments placed by hand at 1076.
constexpr KnobGrid compressorKnobs { 882, 422, 95 };

// Column and row count from 0 and are not checked against the grid's extent, so two rows given the
// same pair would lie on top of each other.
Box cell(KnobGrid grid, int column, int row)
{
    // For example, eqKnobs at column 3, row 1 gives x = 262 + 3 * 104 = 574 and y = 422 + 94 =
    // 516, in a box of 104 by 94.
    return { grid.left + column * grid.cellWidth, grid.top + row * knobHeight, grid.cellWidth, knobHeight };
}
} // namespace

// The table is built on the first call and lives until the process ends, so references to its rows
// stay valid. Rows are filled by position: a new field in the middle of ControlRow would shift
// every value after it. A row that stops early takes the defaults, an empty unit and a null hint
// id, which is why the bypass spells out its empty unit to reach the hint id.
const std::vector<ControlRow>& controlTable()
{
    // clang-format off
    static const std::vector<ControlRow> table {
        // id               kind                page          section              text               compact                detail, unit, hint id
        { "bypass",         Kind::dangerToggle, Page::both,   Section::topBar,     "BYPASS",          {},                    {}, "", "act:bypass" },
        // The stage cards are wider in the detail view, and their switches move with them.
        { "deqOn",          Kind::toggle,       Page::both,   Section::stageCards, "ON",              { 376, 184, 44, 20 },  { 408, 184, 44, 20 } },
        { "compOn",         Kind::toggle,       Page::both,   Section::stageCards, "ON",              { 554, 184, 44, 20 },  { 624, 184, 44, 20 } },
        { "limOn",          Kind::toggle,       Page::both,   Section::stageCards, "ON",              { 732, 184, 44, 20 },  { 840, 184, 44, 20 } },
        { "autoHandoff",    Kind::toggle,       Page::both,   Section::handoff,    "AUTO-HANDOFF",    { 262, 360, 138, 26 }, {} },
        { "levelMatch",     Kind::toggle,       Page::both,   Section::handoff,    "LEVEL MATCH",     { 408, 360, 126, 26 }, {} },
        { "deClip",         Kind::toggle,       Page::both,   Section::handoff,    "DE-CLIP",         { 542, 360, 102, 26 }, {} },
        { "alOn",           Kind::toggle,       Page::both,   Section::autoLevel,  "AUTO LEVEL",      { 272, 308, 104, 24 }, {} },
        { "alTarget",       Kind::compactKnob,  Page::both,   Section::autoLevel,  "Target",          { 382, 290, 96, 58 },  {}, "LUFS" },
        { "alRange",        Kind::compactKnob,  Page::both,   Section::autoLevel,  "Range",           { 486, 290, 86, 58 },  {}, "dB" },
        // From the meter panel's left edge; the panel is wider in the detail view and shorter.
        { "deltaListen",    Kind::toggle,       Page::both,   Section::meterPanel, "DELTA",           { 198, 106, 96, 20 },  { 218, 106, 96, 20 } },
        { "act:resetClip",  Kind::button,       Page::both,   Section::meterPanel, "RESET CLIP·LAMP", { 112, 360, 120, 22 }, { 112, 314, 120, 22 } },
        { "act:resetInt",   Kind::button,       Page::both,   Section::meterPanel, "RESET INT·LUFS",  { 0, 360, 106, 22 },   { 0, 314, 106, 22 } },

        { "deqFreq",        Kind::knob,         Page::detail, Section::dynamicEq,  "Frequency",       {},                    cell(eqKnobs, 0, 0) },
        { "deqQ",           Kind::knob,         Page::detail, Section::dynamicEq,  "Q",               {},                    cell(eqKnobs, 1, 0) },
        { "deqGain",        Kind::knob,         Page::detail, Section::dynamicEq,  "Gain",            {},                    cell(eqKnobs, 2, 0) },
        { "deqThreshold",   Kind::knob,         Page::detail, Section::dynamicEq,  "Threshold",       {},                    cell(eqKnobs, 3, 0) },
        { "deqKnee",        Kind::knob,         Page::detail, Section::dynamicEq,  "Knee",            {},                    cell(eqKnobs, 4, 0) },
        { "deqAttack",      Kind::knob,         Page::detail, Section::dynamicEq,  "Attack",          {},                    cell(eqKnobs, 0, 1) },
        { "deqRelease",     Kind::knob,         Page::detail, Section::dynamicEq,  "Release",         {},                    cell(eqKnobs, 1, 1) },
        { "deqAutoRelease", Kind::knob,         Page::detail, Section::dynamicEq,  "Auto Rel.",       {},                    cell(eqKnobs, 2, 1) },
        { "deqDbMax",       Kind::knob,         Page::detail, Section::dynamicEq,  "dB-Max",          {},                    cell(eqKnobs, 3, 1) },
        { "deqRange",       Kind::segment,      Page::detail, Section::dynamicEq,  "",                {},                    { 262, 620, 118, 28 } },
        { "deqMode",        Kind::segment,      Page::detail, Section::dynamicEq,  "",                {},                    { 386, 620, 146, 28 } },
        { "deqCrest",       Kind::segment,      Page::detail, Section::dynamicEq,  "",                {},                    { 538, 620, 126, 28 } },
        { "deqTune",        Kind::toggle,       Page::detail, Section::dynamicEq,  "TUNE",            {},                    { 670, 620, 78, 28 } },
        { "deqPost",        Kind::toggle,       Page::detail, Section::dynamicEq,  "POST FILTER",     {},                    { 754, 620, 104, 28 } },

        { "compThreshold",  Kind::knob,         Page::detail, Section::compressor, "Threshold",       {},                    cell(compressorKnobs, 0, 0) },
        { "compRatio",      Kind::knob,         Page::detail, Section::compressor, "Ratio",           {},                    cell(compressorKnobs, 1, 0) },
        { "compKnee",       Kind::knob,         Page::detail, Section::compressor, "Knee",            {},                    cell(compressorKnobs, 2, 0) },
        { "compAttack",     Kind::knob,         Page::detail, Section::compressor, "Attack",          {},                    cell(compressorKnobs, 3, 0) },
        { "compRelease",    Kind::knob,         Page::detail, Section::compressor, "Release",         {},                    cell(compressorKnobs, 0, 1) },
        { "compLtInt",      Kind::knob,         Page::detail, Section::compressor, "LT-INT",          {},                    cell(compressorKnobs, 1, 1) },
        { "compEnv",        Kind::knob,         Page::detail, Section::compressor, "ENV",             {},                    cell(compressorKnobs, 2, 1) },
        { "compFill",       Kind::knob,         Page::detail, Section::compressor, "FILL",            {},                    cell(compressorKnobs, 3, 1) },
        { "compGain",       Kind::knob,         Page::detail, Section::compressor, "Gain",            {},                    cell(compressorKnobs, 0, 2) },
        { "compStereoLink", Kind::knob,         Page::detail, Section::compressor, "Link",            {},                    cell(compressorKnobs, 1, 2) },
        { "compCrest",      Kind::segment,      Page::detail, Section::compressor, "",                {},                    { 1076, 614, 182, 28 } },
        { "compScHpf",      Kind::segment,      Page::detail, Section::compressor, "",                {},                    { 1076, 648, 182, 28 } },
        { "compAutogain",   Kind::toggle,       Page::detail, Section::compressor, "AUTOGAIN",        {},                    { 882, 708, 116, 26 } },

        { "limThreshold",   Kind::knob,         Page::detail, Section::limiter,    "Threshold",       {},                    cell(limiterKnobs, 0, 0) },
        { "limVernier",     Kind::knob,         Page::detail, Section::limiter,    "Vernier",         {},                    cell(limiterKnobs, 1, 0) },
        { "limCeiling",     Kind::knob,         Page::detail, Section::limiter,    "Ceiling",         {},                    cell(limiterKnobs, 2, 0) },
        { "limAttack",      Kind::knob,         Page::detail, Section::limiter,    "Static Att.",     {},                    cell(limiterKnobs, 3, 0) },
        { "limLfAttack",    Kind::knob,         Page::detail, Section::limiter,    "LF-Attack",       {},                    cell(limiterKnobs, 0, 1) },
        { "limRelease",     Kind::knob,         Page::detail, Section::limiter,    "Release",         {},                    cell(limiterKnobs, 1, 1) },
        { "limDynRelease",  Kind::knob,         Page::detail, Section::limiter,    "Dyn Rel.",        {},                    cell(limiterKnobs, 2, 1) },
        { "limOutput",      Kind::knob,         Page::detail, Section::limiter,    "Output",          {},                    cell(limiterKnobs, 4, 0) },
        { "limTruePeak",    Kind::segment,      Page::detail, Section::limiter,    "",                {},                    { 262, 894, 200, 28 } },
        { "limSafeClip",    Kind::toggle,       Page::detail, Section::limiter,    "SAFE CLIP",       {},                    { 470, 894, 110, 28 } },

    };
    // clang-format on
    return table;
}

// Null, not an empty string, marks a missing hint id. The bypass row yields "act:bypass", the
// "deqOn" row its own id.
const char* hintIdOf(const ControlRow& control) { return control.hintId != nullptr ? control.hintId : control.id; }

// An empty optional means the row has no place in this view, which differs from a box of zero
// size.
std::optional<juce::Rectangle<int>> placeOnPage(const ControlRow& control, const PageGeometry& geometry)
{
    // This test must come first: detail rows leave their compact box empty, and in the compact
    // view the choice below would hand out that empty box as a real place.
    if (control.section == ControlSection::topBar || (control.page == ControlPage::detail && ! geometry.expanded))
        return std::nullopt;
    // isEmpty looks at the size, not the position, so the detail box of "act:resetInt" at x = 0
    // still counts. "alTarget" has no detail box and keeps its compact one in both views. A row of
    // the detail page therefore needs a detail box, as it has nothing to fall back on. The box is
    // a copy, so the shift below leaves the table as it was.
    auto box = geometry.expanded && ! control.detail.isEmpty() ? control.detail : control.compact;
    // The panel's edge is rounded once, before it is added, so all its controls move by the same
    // whole number and keep their spacing. With an edge at 700.6 the shift is 701, and the reset
    // buttons at 0 and 112 land at 701 and 813.
    if (control.section == ControlSection::meterPanel)
        box.translate(juce::roundToInt(geometry.panelLeft()), 0);
    return box;
}

} // namespace vmui
