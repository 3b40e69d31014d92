/*
 * Lays out and paints a fixed sheet of the interface's parts. The constructor creates the live
 * controls as children, bound to the given parameter tree except for the plain buttons, and its
 * closing setSize() leads to resized(), which places them by their order in the arrays. paint()
 * draws what is not a child: titles, labels, bare knob faces, the tooltip and the type samples.
 * Both work from the same section positions and button tables, so a change there has to suit the
 * two of them.
 */
#include "Gallery.h"

#include "ui/Caption.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/GuideTexts.h"
#include "ui/KnobFace.h"

#include "processor/Parameters.h"

namespace keldra::snapshot
{
namespace
{
// Taken from the knob control itself, so the bare faces painted here sweep through the same angles
// as the live ones.
constexpr float rotaryStart = vmui::Knob::rotaryStartAngle;
constexpr float rotaryEnd = vmui::Knob::rotaryEndAngle;
constexpr int margin = 24;

// Sections, top to bottom.
constexpr int facesTop = 16;
// This and the next two are read by resized() for the controls and by paint() for the titles and
// labels, so moving a section moves both together.
constexpr int knobsTop = 150;
constexpr int buttonsTop = 290;
constexpr int controlsTop = 444;
constexpr int typeTop = 566;

// One column of the button section: the heading painted above it and the state its buttons are put
// in.
struct ButtonState
{
    const char* heading;
    bool on;
    bool enabled;
    juce::Button::ButtonState mouse;
};

// The order here is the column order, in the constructor, resized() and paint() alike.
constexpr ButtonState buttonStates[] = {
    { "Off", false, true, juce::Button::buttonNormal },
    { "On", true, true, juce::Button::buttonNormal },
    { "Off, hovered", false, true, juce::Button::buttonOver },
    { "Off, pressed", false, true, juce::Button::buttonDown },
    { "On, hovered", true, true, juce::Button::buttonOver },
    { "Off, disabled", false, false, juce::Button::buttonNormal },
    { "On, disabled", true, false, juce::Button::buttonNormal },
};

// One row of the button section. The role is both the row's painted label and the property value
// set on its buttons; the text is what the buttons show.
struct ButtonRole
{
    const char* role;
    const char* text;
};

constexpr ButtonRole buttonRoles[] = { { "ink", "DETAIL" }, { "accent", "X10" }, { "danger", "BYPASS" } };

// Buttons are 104 wide, so the pitch of 116 leaves gaps of 12. The seventh column ends at 120 + 6
// * 116 + 104 = 920, inside the right margin at 936.
constexpr int buttonColumnX = 120;
constexpr int buttonPitchX = 116;
constexpr int buttonPitchY = 34;

// The rule lies 17 below the title's top and is 1 thick, so a section's content has to start
// lower; the sections here begin theirs 24 or more below.
void sectionTitle(juce::Graphics& g, const juce::String& title, int y)
{
    vmui::drawCaption(g, title, { static_cast<float>(margin), static_cast<float>(y), 600.0f, 14.0f },
                      juce::Justification::centredLeft, vmui::Colours::ink, 11.5f);
    g.setColour(vmui::Colours::hair);
    g.fillRect(static_cast<float>(margin), static_cast<float>(y) + 17.0f,
               static_cast<float>(Gallery::width - 2 * margin), 1.0f);
}

void smallLabel(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                juce::Justification justification = juce::Justification::centred)
{
    vmui::drawCaption(g, text, area, justification, vmui::Colours::mute, 10.0f);
}
} // namespace

Gallery::Gallery(juce::AudioProcessorValueTreeState& state)
    : lookAndFeel(vmui::Colours::keldra, vmui::Colours::cream)
{
    // Holds because paint() fills the whole sheet first; JUCE then need not draw anything behind
    // it.
    setOpaque(true);
    // Children without a look of their own inherit this one, so it is set once for the sheet.
    setLookAndFeel(&lookAndFeel);

    struct KnobSetup
    {
        const char* id;
        const char* label;
        const char* unit;
        bool compact;
        bool enabled;
    };
    // The order is the order from left to right in resized().
    const KnobSetup knobSetups[] = {
        { "compThreshold", "Threshold", "", false, true },  { "compRatio", "Ratio", "", false, true },
        { "limCeiling", "Ceiling", "", false, true },       { "deqAutoRelease", "Auto Rel.", "", false, true },
        { "deqFreq", "Frequency", "", false, false },       { "alTarget", "Target", "LUFS", true, true },
        { "alRange", "Range", "dB", true, true },
    };
    for (const auto& setup : knobSetups)
    {
        // The array takes ownership and hands back a plain pointer for the setup that follows.
        auto* knob = knobs.add(std::make_unique<vmui::Knob>(state, setup.id, setup.label, setup.unit, setup.compact));
        knob->setEnabled(setup.enabled);
        addAndMakeVisible(knob);
    }

    // Filled row by row, which resized() relies on when it walks the array with a running index.
    for (const auto& role : buttonRoles)
        for (const auto& look : buttonStates)
        {
            auto* button = buttons.add(std::make_unique<juce::TextButton>(role.text));
            button->getProperties().set("vmRole", role.role);
            // Sets the look only; no click or state listeners are told.
            button->setToggleState(look.on, juce::dontSendNotification);
            button->setEnabled(look.enabled);
            addAndMakeVisible(button);
        }

    toggles.add(std::make_unique<vmui::Toggle>(state, "deltaListen", "DELTA", "ink"));
    toggles.add(std::make_unique<vmui::Toggle>(state, "compAutogain", "AUTOGAIN", "ink"));
    toggles.add(std::make_unique<vmui::Toggle>(state, "bypass", "BYPASS", "danger"));
    for (auto* toggle : toggles)
        addAndMakeVisible(toggle);

    // The order matters: resized() gives each segment its own width by index, as it does for the
    // toggles.
    for (const char* id : { "limTruePeak", "compScHpf", "deqCrest" })
        addAndMakeVisible(segments.add(std::make_unique<vmui::ChoiceSegment>(state, id, juce::StringArray {})));

    // Item ids start at 1 because a ComboBox uses 0 for no selection.
    presetBox.addItemList(keldra::presetChoices(), 1);
    // Made once the items are in, since the attachment selects the parameter's current choice at
    // once, by its position among them. Being declared after the box, it is also destroyed before
    // it.
    presetAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(state, "preset",
                                                                                                presetBox);
    addAndMakeVisible(presetBox);

    // Must stay last: it calls resized(), which indexes the buttons, segments and toggles created
    // above.
    setSize(width, height);
}

// The look is a member, and JUCE asserts when a look is destroyed while a component still uses it,
// so it is detached first.
Gallery::~Gallery() { setLookAndFeel(nullptr); }

void Gallery::resized()
{
    const int knobY = knobsTop + 26;
    int x = margin;
    for (auto* knob : knobs)
    {
        // Compact knobs sit 18 lower to be centred on the tall ones: (94 - 58) / 2 = 18. With five
        // tall and two compact, the row runs from 24 to 832.
        if (knob->compact)
            knob->setBounds(x, knobY + 18, 96, 58);
        else
            knob->setBounds(x, knobY, 104, 94);
        x += knob->getWidth() + 16;
    }

    int index = 0;
    for (size_t row = 0; row < std::size(buttonRoles); ++row)
        for (size_t column = 0; column < std::size(buttonStates); ++column)
        {
            // Button 9 is row 1, column 2, the hovered \"X10\", placed at x 120 + 2 * 116 = 352
            // and y 290 + 44 + 34 = 368.
            auto* button = buttons[index++];
            button->setBounds(buttonColumnX + static_cast<int>(column) * buttonPitchX,
                              buttonsTop + 44 + static_cast<int>(row) * buttonPitchY, 104, 24);
            // The mouse states are painted as set; no mouse ever reaches the sheet.
            button->setState(buttonStates[column].mouse);
        }

    const int controlsY = controlsTop + 28;
    // The segments and toggles share one row that ends at 24 + 822 + 90 = 936, exactly the right
    // margin; widening one means shifting those after it.
    segments[0]->setBounds(margin, controlsY, 200, 28);
    segments[1]->setBounds(margin + 212, controlsY, 182, 28);
    // Six choices need more than the 126 pixels of the editor's crest segment
    // to show "5 RMS" and "AUTO" whole.
    segments[2]->setBounds(margin + 406, controlsY, 196, 28);
    // The offsets 4, 1 and 2 centre toggles of height 20, 26 and 24 on the segments' height of 28.
    toggles[0]->setBounds(margin + 618, controlsY + 4, 80, 20);
    toggles[1]->setBounds(margin + 710, controlsY + 1, 100, 26);
    toggles[2]->setBounds(margin + 822, controlsY + 2, 90, 24);
    presetBox.setBounds(margin, controlsY + 42, 240, 28);
}

void Gallery::paint(juce::Graphics& g)
{
    g.fillAll(vmui::Colours::cream);

    sectionTitle(g, juce::String::fromUTF8("Knob faces · 55 px and 22 px · enabled and disabled"), facesTop);
    paintKnobFaces(g, { static_cast<float>(margin), facesTop + 26.0f, 912.0f, 100.0f });

    sectionTitle(g, juce::String::fromUTF8("Knobs · detail 104 × 94 and compact 96 × 58"), knobsTop);

    sectionTitle(g, juce::String::fromUTF8("Buttons · roles and states"), buttonsTop);
    // Each heading is 116 wide and starts 6 left of its 104 wide button, which centres it over the
    // column.
    for (size_t column = 0; column < std::size(buttonStates); ++column)
        smallLabel(g, buttonStates[column].heading,
                   { static_cast<float>(buttonColumnX + static_cast<int>(column) * buttonPitchX) - 6.0f,
                     buttonsTop + 24.0f, 116.0f, 14.0f });
    for (size_t row = 0; row < std::size(buttonRoles); ++row)
        smallLabel(g, buttonRoles[row].role,
                   { static_cast<float>(margin), static_cast<float>(buttonsTop + 44 + row * buttonPitchY), 90.0f,
                     24.0f },
                   juce::Justification::centredLeft);

    sectionTitle(g, juce::String::fromUTF8("Segments, toggles, preset box, tooltip"), controlsTop);
    // Level with the preset box, whose top is also controlsTop + 70, and 16 to the right of its
    // end.
    paintTooltip(g, { margin + 256, controlsTop + 70, 520, 44 });

    sectionTitle(g, juce::String::fromUTF8("Captions and type"), typeTop);
    paintType(g, { static_cast<float>(margin), typeTop + 24.0f, 912.0f, 170.0f });
}

// Draws two groups of three faces, enabled then disabled, at both sizes. Large faces step by 70
// and small ones by 40, so the disabled groups start 210 and 120 further right.
void Gallery::paintKnobFaces(juce::Graphics& g, juce::Rectangle<float> area)
{
    const float positions[] = { 0.0f, 0.5f, 1.0f };
    const char* names[] = { "min", "mid", "max" };
    for (int group = 0; group < 2; ++group)
    {
        const bool enabled = group == 0;
        for (int i = 0; i < 3; ++i)
        {
            const float x = area.getX() + static_cast<float>(group * 3 + i) * 70.0f;
            vmui::knobs::knurledSage(g, { x, area.getY(), 55.0f, 55.0f }, positions[i], rotaryStart, rotaryEnd,
                                     lookAndFeel.accent, enabled);
            smallLabel(g, names[i], { x, area.getY() + 58.0f, 55.0f, 12.0f });

            const float smallX = area.getX() + 470.0f + static_cast<float>(group * 3 + i) * 40.0f;
            // The drop of 16 puts the small face's centre at 27, about level with the large one's
            // at 27.5.
            vmui::knobs::knurledSage(g, { smallX, area.getY() + 16.0f, 22.0f, 22.0f }, positions[i], rotaryStart,
                                     rotaryEnd, lookAndFeel.accent, enabled);
            smallLabel(g, names[i], { smallX - 6.0f, area.getY() + 58.0f, 34.0f, 12.0f });
        }
        // The caption spans its three faces: 2 * 70 + 55 = 195 for the large ones, and below 2 *
        // 40 + 34 = 114 for the small ones with their labels.
        smallLabel(g, enabled ? "enabled" : "disabled",
                   { area.getX() + static_cast<float>(group) * 210.0f, area.getY() + 74.0f, 195.0f, 12.0f });
        smallLabel(g, enabled ? "enabled" : "disabled",
                   { area.getX() + 464.0f + static_cast<float>(group) * 120.0f, area.getY() + 74.0f, 114.0f, 12.0f });
    }
}

void Gallery::paintTooltip(juce::Graphics& g, juce::Rectangle<int> area)
{
    // The A button's tip, in the box the look measures for it, as the editor shows it.
    juce::String english, japanese;
    vmui::hintFor("act:a", english, japanese);
    const auto text = english + "  |  " + juce::String::fromUTF8(vmui::guide::helpLine.english);
    // Only the size of the measured box is kept; its position is replaced by the area's corner.
    const auto box = lookAndFeel.getTooltipBounds(text, {}, area.withZeroOrigin()).withPosition(area.getPosition());

    juce::Graphics::ScopedSaveState saved(g);
    // Clipped before the origin moves, because the box is in the sheet's coordinates;
    // drawTooltip() then paints from 0, 0. The saved state undoes both on return.
    g.reduceClipRegion(box);
    g.setOrigin(box.getPosition());
    lookAndFeel.drawTooltip(g, text, box.getWidth(), box.getHeight());
}

// Cuts strips off the top of its own copy of the area. The strips add up to 16 + 16 + 6 + 6 * 21 =
// 164 of the 170 given, so another sample line needs a taller sheet.
void Gallery::paintType(juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto& fonts = vmui::Fonts::get();
    // Text beyond ASCII goes through fromUTF8, as juce::String's plain constructor from a char
    // pointer expects ASCII only.
    const auto english = juce::String::fromUTF8("Hover any control to read what it does. −14.0 LUFS · ±12 dB · 1.50 :1");
    const auto japanese = juce::String::fromUTF8(vmui::guide::idle.japanese) + juce::String::fromUTF8("（0〜6 dB）");

    vmui::drawCaption(g, "Caption 11.5: Static Att.", area.removeFromTop(16.0f), juce::Justification::centredLeft,
                      vmui::Colours::mute, 11.5f);
    // Narrowed to 330 so that the text overruns its box and shows how a caption is cut.
    vmui::drawCaption(g, "Caption 10: Target  Range  and a caption far too long for its box is cut at the edge",
                      area.removeFromTop(16.0f).withWidth(330.0f), juce::Justification::centredLeft,
                      vmui::Colours::mute, 10.0f);
    area.removeFromTop(6.0f);

    // Points at the strings above rather than copying them, so a sample is valid only within this
    // call.
    struct Sample
    {
        const char* name;
        juce::Font font;
        const juce::String* text;
    };
    // Space Grotesk has no Japanese: the interface draws Japanese in Noto Sans JP only.
    const Sample samples[] = {
        { "Noto Sans JP Regular", fonts.sans(14.0f, false, 0.0f), &english },
        { "Noto Sans JP Regular", fonts.sans(14.0f, false, 0.0f), &japanese },
        { "Noto Sans JP Bold", fonts.sans(14.0f, true, 0.0f), &english },
        { "Noto Sans JP Bold", fonts.sans(14.0f, true, 0.0f), &japanese },
        { "Space Grotesk Medium", fonts.grotesk(14.0f, false, 0.0f), &english },
        { "Space Grotesk Bold", fonts.grotesk(14.0f, true, 0.0f), &english },
    };
    for (const auto& sample : samples)
    {
        auto line = area.removeFromTop(21.0f);
        smallLabel(g, sample.name, line.removeFromLeft(170.0f), juce::Justification::centredLeft);
        g.setColour(vmui::Colours::ink);
        g.setFont(sample.font);
        // The last argument ends a line that is too long with an ellipsis.
        g.drawText(*sample.text, line, juce::Justification::centredLeft, true);
    }
}

} // namespace keldra::snapshot
