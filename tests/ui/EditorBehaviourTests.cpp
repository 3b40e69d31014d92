/*
 * Drives the plugin editor against a live processor and compares what the page shows with what the
 * processor holds. Tests that need real pointer dispatch put the editor in a headless window and
 * click or move there; the others call a control's handler or set a parameter directly. Audio does
 * not reach the page by itself: a test processes a signal, calls refreshMeters(), and only then
 * reads the meter view, status or slot buttons. A check made without that refresh is deliberate
 * and shows that the click alone did the work. The status and meter-view rules are also tested
 * without an editor, on plain values and a hand-filled PublishedMeters.
 */
#include "EditorTestSupport.h"
#include "HeadlessWindow.h"

#include "ui/ChoiceSegment.h"
#include "ui/Colours.h"
#include "ui/Fonts.h"
#include "ui/GuideTexts.h"
#include "ui/Knob.h"
#include "ui/MeterView.h"
#include "ui/Toggle.h"

#include <map>
#include <set>

namespace keldra::test
{
namespace
{
// hintFor() writes both languages into its arguments; this keeps one of them. Expectations built
// on it follow the guide's wording instead of repeating it here.
juce::String english(const juce::String& id)
{
    juce::String e, j;
    vmui::hintFor(id, e, j);
    return e;
}

juce::String japanese(const juce::String& id)
{
    juce::String e, j;
    vmui::hintFor(id, e, j);
    return j;
}

// The tail expected on the tooltips, after the separator "  |  ". The comparison is exact, so the
// runs of three spaces between the hints count too.
const juce::String helpEnglish = "Shift+drag: fine   Click value: type   Double-click: default";
// Non-ASCII text has to go through fromUTF8: juce::String's plain char constructor expects ASCII
// and would not decode these bytes as UTF-8.
const juce::String helpJapanese = juce::String::fromUTF8(
    "Shift+ドラッグ：微調整　値クリック：数値入力　ダブルクリック：初期値");

juce::String tooltipOf(juce::Component& c)
{
    auto* client = dynamic_cast<juce::SettableTooltipClient*>(&c);
    return client != nullptr ? client->getTooltip() : juce::String("<no tooltip>");
}

// The editor in a window peer that shows nothing, so the framework's own
// mouse dispatch reaches it; page and window coordinates agree.
class EditorInWindow : public EditorFixture
{
protected:
    // The window wraps *editor, so it can only be made once openEditor() has run; the stereo
    // layout is in place before either.
    void open(bool detail = false)
    {
        prepare(juce::AudioChannelSet::stereo());
        openEditor(detail);
        window = std::make_unique<HeadlessWindow>(*editor);
    }

    // The window was built on the editor, so it goes first, before the base fixture tears down
    // anything it refers to.
    void TearDown() override
    {
        window.reset();
        EditorFixture::TearDown();
    }

    void clickOn(juce::Component& c) { window->click(centreOnPage(c)); }

    std::unique_ptr<HeadlessWindow> window;
};

// Each case lights the lamps afresh, clicks one point and checks three places: the view's lamp,
// the published meters and the chain's latches. A click that darkened only the view would be
// undone by the next refresh.
TEST_F(EditorInWindow, ClipLampBandClearsBothLamps)
{
    struct Case
    {
        float x, y;
        bool clears;
    };
    // The points sit on the edges of two lamps, columns 850 to 917 and 926 to 993, with the gap
    // between them dead. Rows 106 to 125 count: 125.4 rounds to 125 and clears, 125.6 rounds to
    // 126 and does not.
    const Case compact[] = {
        { 850, 125, true },   { 917, 106, true },  { 926, 115, true },   { 993, 115, true },
        { 850, 125.4f, true }, // rounded to the band's last row
        { 850, 126, false },  { 850, 125.6f, false }, { 850, 105, false },
        { 918, 115, false },  // b + 314, the CLIP IN lamp's right edge
        { 849, 115, false },  { 994, 115, false },  { 920, 115, false },
    };
    // The same columns moved right by 160: 850 becomes 1010, and 993 becomes 1153.
    const Case detail[] = {
        { 1010, 110, true }, { 1077, 110, true }, { 1086, 110, true }, { 1153, 110, true },
        { 1078, 110, false }, { 1154, 110, false }, { 1009, 110, false },
    };

    for (bool expanded : { false, true })
    {
        open(expanded);
        for (const auto& c : expanded ? std::vector<Case>(std::begin(detail), std::end(detail))
                                      : std::vector<Case>(std::begin(compact), std::end(compact)))
        {
            processSine(1.6f); // clips the input on both channels
            editor->refreshMeters();
            // Needed before the click: with a lamp that was never lit, every case expected to
            // clear would pass without testing anything.
            ASSERT_TRUE(editor->getMeterView().clipInLamp);

            window->click({ c.x, c.y });
            const auto label = std::to_string(c.x) + ", " + std::to_string(c.y) + (expanded ? " detail" : "");
            // Read before any further refresh, so the click itself has to darken the view.
            EXPECT_EQ(! editor->getMeterView().clipInLamp, c.clears) << label;
            EXPECT_EQ(! processor.getPublishedMeters().clipIn[0].load(), c.clears) << label;
            if (c.clears)
            {
                EXPECT_FALSE(editor->getMeterView().clipOutLamp) << label;
                // The published check above reads channel 0 and this one channel 1, so a clear
                // that handles only one channel is noticed.
                EXPECT_FALSE(processor.getChain().clipLatchIn[1].load()) << label;
                // The chain's latches went too: the next refresh stays dark.
                editor->refreshMeters();
                EXPECT_FALSE(editor->getMeterView().clipInLamp) << label;
            }
            // A click outside the band leaves the lamps lit; they are cleared here so that the
            // next case has to light them with its own signal.
            processor.clearClipLamps();
        }
        // The window refers to the current editor, so it is dropped before the next pass opens the
        // page again in the other view.
        window.reset();
    }
}

// No audio runs between the click and the second refresh, so a lamp that lights again there can
// only come from a latch the button left set.
TEST_F(EditorInWindow, ResetClipLampButtonClearsTheLatchesForTheNextRefresh)
{
    open();
    processSine(1.6f);
    editor->refreshMeters();
    ASSERT_TRUE(editor->getMeterView().clipInLamp);
    clickOn(hinted("act:resetClip"));
    EXPECT_FALSE(processor.getPublishedMeters().clipIn[0].load());
    editor->refreshMeters();
    EXPECT_FALSE(editor->getMeterView().clipInLamp);
}

// The pointer is placed on inner parts, a knob's value box and a single segment button, which must
// resolve to the id of the control around them.
TEST_F(EditorInWindow, HoverShowsTheHintOfTheEnclosingControl)
{
    open(true);
    EXPECT_EQ(editor->getHintBar().shownText(), "Hover any control to read what it does.");

    // The cast is to a reference, so a control of another type throws std::bad_cast and fails the
    // test at this point.
    auto& q = dynamic_cast<vmui::Knob&>(hinted("deqQ"));
    // The slider creates its value box itself as a child label, so it is found by searching the
    // children.
    juce::Label* valueBox = nullptr;
    for (auto* child : q.slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            valueBox = label;
    ASSERT_NE(valueBox, nullptr);
    window->move(centreOnPage(*valueBox));
    EXPECT_EQ(editor->getCurrentHintId(), "deqQ");
    EXPECT_EQ(editor->getHintBar().shownText(), english("deqQ"));

    auto& truePeak = dynamic_cast<vmui::ChoiceSegment&>(hinted("limTruePeak"));
    window->move(centreOnPage(*truePeak.buttons[2]));
    EXPECT_EQ(editor->getCurrentHintId(), "limTruePeak");
    EXPECT_EQ(editor->getHintBar().shownText(), english("limTruePeak"));

    // Empty page keeps the last hint.
    window->move({ 800, 150 });
    EXPECT_EQ(editor->getCurrentHintId(), "limTruePeak");
    window->leave();
    EXPECT_EQ(editor->getHintBar().shownText(), english("limTruePeak"));

    // Buttons of the bars, the preset box's text.
    window->move(centreOnPage(hinted("act:lang")));
    EXPECT_EQ(editor->getCurrentHintId(), "act:lang");
    window->move(centreOnPage(hinted("preset")) + juce::Point<float>(-60, 0));
    EXPECT_EQ(editor->getCurrentHintId(), "preset");
}

// Uses are counted in a map first, because a set alone would hide an id carried by two controls.
// Comparing the sets then catches both a parameter without a control and a control whose id names
// nothing.
TEST_F(EditorFixture, All57HintIdsAreUsedOnceEachWithAGuideText)
{
    openEditor(false);
    std::map<juce::String, int> uses;
    for (auto* c : pageComponents(*editor))
    {
        // A component without the property yields an empty string and is passed over.
        const auto id = c->getProperties()["hintId"].toString();
        if (id.isNotEmpty())
            ++uses[id];
    }

    // Every parameter but the bypass, which is an action of the top bar, and the nine actions.
    std::set<juce::String> expected { "act:bypass", "act:detail", "act:a", "act:b", "act:copy",
                                      "act:resetClip", "act:resetInt", "act:guide", "act:lang" };
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p); ranged->getParameterID() != "bypass")
            expected.insert(ranged->getParameterID());
    // Nine actions and 48 parameters. Adding a parameter fails here until the number is raised,
    // and then the final comparison asks for a control carrying its id.
    ASSERT_EQ(expected.size(), 57u);

    std::set<juce::String> used;
    for (const auto& [id, count] : uses)
    {
        EXPECT_EQ(count, 1) << id;
        EXPECT_TRUE(english(id).isNotEmpty()) << id;
        EXPECT_TRUE(japanese(id).isNotEmpty()) << id;
        used.insert(id);
    }
    EXPECT_EQ(used, expected);
}

// A hint id names the parameter the control is bound to: moving the
// parameter moves the control that carries its id.
TEST_F(EditorFixture, EachHintedControlIsBoundToThePararameterItNames)
{
    openEditor(true);
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        const auto id = ranged->getParameterID();
        auto& c = hinted(id == "bypass" ? juce::String("act:bypass") : id);

        // Somewhere off the default and inside the range.
        const float normalised = ranged->getDefaultValue() > 0.5f ? 0.0f : 1.0f;
        ranged->setValueNotifyingHost(normalised);
        const float plain = ranged->convertFrom0to1(normalised);

        if (auto* knob = dynamic_cast<vmui::Knob*>(&c))
        {
            // The tolerance grows with the value: 0.001 at zero, about 20 at 20000, since a fixed
            // one would be too tight for large values that pass through a normalised float.
            EXPECT_NEAR(knob->slider.getValue(), plain, 1e-3 * (1.0 + std::abs(plain))) << id;
        }
        else if (auto* toggle = dynamic_cast<vmui::Toggle*>(&c))
        {
            EXPECT_EQ(toggle->getToggleState(), plain > 0.5f) << id;
        }
        else if (auto* segment = dynamic_cast<vmui::ChoiceSegment*>(&c))
        {
            // For a choice parameter the plain value is the index of the choice, and so of the
            // button that must be lit.
            EXPECT_TRUE(segment->buttons[juce::roundToInt(plain)]->getToggleState()) << id;
        }
        else if (auto* box = dynamic_cast<juce::ComboBox*>(&c))
        {
            EXPECT_EQ(box->getSelectedItemIndex(), juce::roundToInt(plain)) << id;
        }
        else
        {
            // Records the failure without leaving the loop, so the remaining parameters are still
            // checked.
            ADD_FAILURE() << id << " is carried by no parameter control";
        }
        // Back to the default, so that each parameter is moved while the earlier ones are at rest.
        ranged->setValueNotifyingHost(ranged->getDefaultValue());
    }
}

TEST_F(EditorInWindow, TooltipsAreTheGuideTextAndTheHelpLineInBothLanguages)
{
    open();
    auto& a = hinted("act:a");
    // One tooltip is spelled out in full. The others are compared with hintFor(), which would not
    // reveal a wrong text in the guide itself.
    EXPECT_EQ(tooltipOf(a), "Recall the A setting.  |  " + helpEnglish);

    auto& target = dynamic_cast<vmui::Knob&>(hinted("alTarget"));
    EXPECT_EQ(tooltipOf(target.slider), english("alTarget") + "  |  " + helpEnglish);
    for (auto* child : target.slider.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*>(child))
        {
            // The value box lies over the slider and receives the pointer itself, so it has to
            // carry the same tooltip.
            EXPECT_EQ(label->getTooltip(), tooltipOf(target.slider));
        }
    }

    auto& mode = dynamic_cast<vmui::ChoiceSegment&>(hinted("compScHpf"));
    for (auto* button : mode.buttons)
        EXPECT_EQ(button->getTooltip(), english("compScHpf") + "  |  " + helpEnglish);
    EXPECT_EQ(tooltipOf(hinted("act:lang")), english("act:lang") + "  |  " + helpEnglish);

    // The references taken above stay in use after the click: the switch must rewrite the tooltips
    // of the existing controls.
    clickOn(hinted("act:lang"));
    EXPECT_EQ(tooltipOf(a), japanese("act:a") + "  |  " + helpJapanese);
    EXPECT_EQ(tooltipOf(target.slider), japanese("alTarget") + "  |  " + helpJapanese);
    EXPECT_EQ(tooltipOf(*mode.buttons[0]), japanese("compScHpf") + "  |  " + helpJapanese);
    EXPECT_EQ(dynamic_cast<juce::Button&>(hinted("act:lang")).getButtonText(), "GUIDE JP");
}

TEST_F(EditorInWindow, LanguageSwitchShowsTheLastHintInTheOtherLanguage)
{
    open();
    window->move(centreOnPage(hinted("deClip")));
    window->move({ 800, 250 });
    clickOn(hinted("act:lang"));
    // The click itself hovered the language button; its hint is the one shown now.
    EXPECT_EQ(editor->getHintBar().shownText(), japanese("act:lang"));
    // Asked for directly, because moving the pointer back to the control would test hovering
    // again.
    editor->showHint("deClip");
    EXPECT_EQ(editor->getHintBar().shownText(), japanese("deClip"));
}

TEST_F(EditorFixture, LanguagePersistsForNewEditorsWhileAnOpenOneKeepsItsOwn)
{
    openEditor(false);
    VelmoraKeldraProcessor other;
    // Opened before the switch, so it has already taken up English when the shared setting
    // changes.
    auto alreadyOpen = std::make_unique<VelmoraKeldraEditor>(other);

    editor->getHintBar().languageButton.onClick();
    EXPECT_TRUE(vmui::guideJapanese());
    // Closed before the next editor opens, so the language must come from the stored setting and
    // not from a living editor.
    editor.reset();

    // Another instance's new editor opens in Japanese...
    VelmoraKeldraProcessor third;
    VelmoraKeldraEditor reopened(third);
    EXPECT_TRUE(reopened.getHintBar().japanese);
    EXPECT_EQ(reopened.getHintBar().languageButton.getButtonText(), "GUIDE JP");
    EXPECT_EQ(reopened.getHintBar().shownText(), juce::String::fromUTF8(vmui::guide::idle.japanese));
    // The qualified name is needed: inside a fixture's test the member hinted(), which searches
    // the fixture's own editor, hides the free function that takes one.
    EXPECT_EQ(tooltipOf(keldra::test::hinted(reopened, "act:copy")), japanese("act:copy") + "  |  " + helpJapanese);

    // ...while the one open all along keeps English until it is clicked.
    EXPECT_FALSE(alreadyOpen->getHintBar().japanese);
    EXPECT_EQ(alreadyOpen->getHintBar().languageButton.getButtonText(), "GUIDE EN");
    EXPECT_EQ(tooltipOf(keldra::test::hinted(*alreadyOpen, "act:copy")), english("act:copy") + "  |  " + helpEnglish);
}

TEST_F(EditorFixture, GuideOffShowsTheOffTextInMuteAndKeepsTheTooltips)
{
    openEditor(false);
    auto& bar = editor->getHintBar();
    const auto textColour = [&] {
        // Small text covers few pixels fully; its colour shows in the RGB
        // of the most covered one.
        const auto image = snapshot(bar);
        // The area starts at x = 14 to keep out the solid accent stripe, which would otherwise win
        // as the most opaque pixel. Resetting alpha leaves only the RGB to compare.
        return mostOpaquePixel(image, { 14, 0, 500, bar.getHeight() }).withAlpha(1.0f);
    };
    EXPECT_TRUE(coloursNear(textColour(), vmui::Colours::ink));
    // The stripe at the left edge is the product's accent, from the editor's look and feel.
    EXPECT_TRUE(coloursNear(snapshot(bar).getPixelAt(1, 15), vmui::Colours::keldra));

    for (bool inJapanese : { false, true })
    {
        // Set without the language button; the bar's text and the tooltips are expected to follow
        // the flag once the guide button is clicked.
        bar.japanese = inJapanese;
        bar.guideButton.onClick();
        EXPECT_FALSE(bar.guideOn);
        EXPECT_EQ(bar.guideButton.getButtonText(), "GUIDE OFF");
        EXPECT_EQ(bar.shownText(), juce::String::fromUTF8(inJapanese ? vmui::guide::off.japanese
                                                                      : vmui::guide::off.english));
        EXPECT_TRUE(coloursNear(textColour(), vmui::Colours::mute));
        EXPECT_TRUE(tooltipOf(hinted("deqOn")).startsWith(inJapanese ? japanese("deqOn") : english("deqOn")));
        // Turns the guide on again, so the second language also starts from the on state.
        bar.guideButton.onClick();
        EXPECT_EQ(bar.guideButton.getButtonText(), "GUIDE ON");
    }
}

// The bypass value is a float with its threshold just above one half: 0.5 still counts as off and
// shows the handoff, 0.51 counts as bypassed.
TEST(TopBarStatus, BypassedWinsOverAutoHandoff)
{
    const auto handoff = juce::String::fromUTF8("AUTO-HANDOFF · 1+2+3");
    struct Case
    {
        float bypass;
        bool handoff;
        juce::String text;
        bool badge;
    } cases[] = {
        { 1.0f, true, "BYPASSED", true }, { 1.0f, false, "BYPASSED", true }, { 0.0f, true, handoff, false },
        { 0.0f, false, "", false },       { 0.5f, true, handoff, false },     { 0.51f, false, "BYPASSED", true },
    };
    for (const auto& c : cases)
    {
        const auto status = vmui::statusFor(c.bypass, c.handoff);
        EXPECT_EQ(status.text, c.text) << c.bypass << " " << c.handoff;
        EXPECT_EQ(status.bypassed, c.badge) << c.bypass << " " << c.handoff;
    }
}

TEST_F(EditorFixture, StatusFollowsTheProcessorOnEveryRefresh)
{
    prepare(juce::AudioChannelSet::stereo());
    openEditor(false);
    editor->refreshMeters();
    EXPECT_EQ(editor->getTopBar().getStatus().text, "");

    // The chain reports the handoff at work after its next block.
    setPlainValue("autoHandoff", 1.0f);
    processSine(0.5f);
    editor->refreshMeters();
    EXPECT_EQ(editor->getTopBar().getStatus().text, juce::String::fromUTF8("AUTO-HANDOFF · 1+2+3"));
    EXPECT_FALSE(editor->getTopBar().getStatus().bypassed);

    setPlainValue("bypass", 1.0f);
    processSine(0.5f);
    editor->refreshMeters();
    // Confirms that the handoff is still active, so "BYPASSED" appears because it takes precedence
    // and not because the other status has gone.
    ASSERT_TRUE(editor->getMeterView().handoffActive);
    EXPECT_EQ(editor->getTopBar().getStatus().text, "BYPASSED");
    EXPECT_TRUE(editor->getTopBar().getStatus().bypassed);
}

TEST_F(EditorFixture, BypassBadgeIsTheBoldWordPlus20EndingAtTheStatusArea)
{
    openEditor(false);
    auto& bar = editor->getTopBar();
    bar.setStatus(vmui::statusFor(1.0f, false));
    // Measured with the font instead of written as a number, so the expected width follows the
    // typeface. The right edge is fixed at 654, so a wider word moves only the left edge.
    const float word = vmui::Fonts::get().sans(11.5f, true, 0.1f).getStringWidthFloat("BYPASSED");
    const auto badge = bar.badgeBounds();
    EXPECT_FLOAT_EQ(badge.getWidth(), word + 20.0f);
    EXPECT_FLOAT_EQ(badge.getRight(), 654.0f);

    // Filled with the accent behind the on-accent word.
    const auto image = snapshot(bar);
    // Two pixels inside the left edge must be filled and three pixels outside must be transparent,
    // which places the edge of the painted fill at the reported bounds.
    EXPECT_TRUE(coloursNear(image.getPixelAt(juce::roundToInt(badge.getX()) + 2, 3), vmui::Colours::keldra));
    EXPECT_TRUE(coloursNear(image.getPixelAt(juce::roundToInt(badge.getX()) - 3, 16), juce::Colours::transparentBlack));
}

// The buttons are looked up on each call and not kept, so no test holds a pointer from before the
// page changed.
class SlotButtons : public EditorInWindow
{
protected:
    juce::Button& a() { return dynamic_cast<juce::Button&>(hinted("act:a")); }
    juce::Button& b() { return dynamic_cast<juce::Button&>(hinted("act:b")); }
    keldra::ABState& slots() { return processor.getABState(); }
};

// Nothing is clicked here: the slot changes through restored state alone, and the buttons must
// pick it up at the next refresh. Slot 0 is A and slot 1 is B.
TEST_F(SlotButtons, FollowASlotChangeMadeByARestoredStateWithinOneRefresh)
{
    open();
    EXPECT_TRUE(a().getToggleState());
    EXPECT_FALSE(b().getToggleState());

    VelmoraKeldraProcessor saved;
    saved.getABState().select(saved.getValueTreeState(), 1);
    juce::MemoryBlock savedState;
    saved.getStateInformation(savedState);
    processor.setStateInformation(savedState.getData(), static_cast<int>(savedState.getSize()));
    // Separates the two halves: if this fails, the state was not restored, and the buttons are not
    // to blame.
    ASSERT_EQ(slots().getCurrent(), 1);

    editor->refreshMeters();
    EXPECT_FALSE(a().getToggleState());
    EXPECT_TRUE(b().getToggleState());
}

TEST_F(SlotButtons, CopyWhileBIsCurrentFillsAWithBsSettings)
{
    open();
    clickOn(b());
    EXPECT_EQ(slots().getCurrent(), 1);
    EXPECT_TRUE(b().getToggleState());
    setPlainValue("compRatio", 4.0f);

    clickOn(hinted("act:copy"));
    EXPECT_EQ(slots().getCurrent(), 1);
    EXPECT_TRUE(b().getToggleState());
    EXPECT_NEAR(plainValue("compRatio"), 4.0f, 1e-3f);

    // Selecting A is what reveals the copy, since 4.0 was set only while B was current.
    clickOn(a());
    EXPECT_EQ(slots().getCurrent(), 0);
    EXPECT_TRUE(a().getToggleState());
    EXPECT_FALSE(b().getToggleState());
    EXPECT_NEAR(plainValue("compRatio"), 4.0f, 1e-3f);
}

TEST_F(SlotButtons, ClickingTheCurrentSlotChangesNothing)
{
    open();
    setPlainValue("compRatio", 3.0f);
    clickOn(a());
    EXPECT_EQ(slots().getCurrent(), 0);
    EXPECT_TRUE(a().getToggleState());
    // Slot B must stay empty: a click on the current slot may not store anything in the other one.
    EXPECT_FALSE(slots().isFilled(1));
    // The ratio was edited after the editor opened, so a click that recalled an older A would have
    // undone it.
    EXPECT_NEAR(plainValue("compRatio"), 3.0f, 1e-3f);
}

TEST_F(EditorFixture, PresetBoxListsThePresetsAndSetsTheParameter)
{
    openEditor(false);
    auto& box = dynamic_cast<juce::ComboBox&>(hinted("preset"));
    const auto names = keldra::presetChoices();
    ASSERT_EQ(box.getNumItems(), names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(box.getItemText(i), names[i]);
        // Item ids start at 1 because a ComboBox reserves 0 for no selection.
        EXPECT_EQ(box.getItemId(i), i + 1);
    }
    // Synchronous notification, so the parameter has changed by the time the next line reads it.
    box.setSelectedItemIndex(3, juce::sendNotificationSync);
    EXPECT_EQ(juce::roundToInt(plainValue("preset")), 3);
    EXPECT_EQ(box.getTooltip().upToFirstOccurrenceOf("  |  ", false, false), english("preset"));
}

TEST_F(EditorInWindow, DetailButtonSwitchesTheView)
{
    open();
    clickOn(hinted("act:detail"));
    // Both sides are checked: the view the editor shows, and the flag held by the processor, which
    // outlives the editor.
    EXPECT_TRUE(editor->isExpanded());
    EXPECT_TRUE(processor.isUiExpanded());
}

TEST_F(EditorInWindow, ResetIntegratedShowsTheClearedValueAtOnce)
{
    open();
    processSine(0.5f, 100);
    editor->refreshMeters();
    // Makes sure there is a real reading first, so that the -120 below is the work of the reset.
    ASSERT_GT(editor->getMeterView().integratedIn, -60.0f);

    clickOn(hinted("act:resetInt"));
    // Read without a refresh: the click itself clears the view, while the request below stays
    // pending because no audio has run since.
    EXPECT_EQ(editor->getMeterView().integratedIn, -120.0f);
    EXPECT_EQ(editor->getMeterView().integratedOut, -120.0f);
    EXPECT_TRUE(processor.getChain().integratedResetRequest.load());

    // The audio thread takes the request and starts afresh.
    processSine(0.5f, 2);
    EXPECT_FALSE(processor.getChain().integratedResetRequest.load());
}

TEST_F(EditorFixture, TargetDoubleClickValueFollowsTheChannelCount)
{
    openEditor(false);
    auto& target = dynamic_cast<vmui::Knob&>(hinted("alTarget"));
    struct Case
    {
        juce::AudioChannelSet layout;
        double value;
    } cases[] = {
        { juce::AudioChannelSet::stereo(), -14.0 },
        { juce::AudioChannelSet::create7point1point4(), -18.0 },
        { juce::AudioChannelSet::mono(), -14.0 },
        { juce::AudioChannelSet::create5point1(), -18.0 },
        { juce::AudioChannelSet::create7point1point2(), -18.0 },
    };
    for (const auto& c : cases)
    {
        prepare(c.layout);
        // A processed block comes before the refresh, so that the view reads a count belonging to
        // the new layout.
        processSine(0.1f);
        editor->refreshMeters();
        EXPECT_EQ(editor->getMeterView().channelCount, c.layout.size());
        EXPECT_TRUE(target.slider.isDoubleClickReturnEnabled()) << c.layout.getDescription();
        EXPECT_EQ(target.slider.getDoubleClickReturnValue(), c.value) << c.layout.getDescription();
    }
}

TEST(MeterViewHolds, FallSixTenthsOfADecibelPerTickAndNeverBelowThePeak)
{
    PublishedMeters published;
    vmui::MeterView view;
    published.peakInDb[0].store(-10.0f);
    published.maxOutDb.store(-3.0f);
    view.refresh(published, 2);
    EXPECT_FLOAT_EQ(view.peakInHold[0], -10.0f);
    EXPECT_FLOAT_EQ(view.maxOutHold, -3.0f);

    published.peakInDb[0].store(-40.0f);
    published.maxOutDb.store(-4.0f);
    // Each refresh is one tick. The input hold goes from -10 to -16 in ten ticks; the output hold
    // reads -3.6 after the first and would reach -4.2 at the second, but stops on the peak at -4.
    for (int tick = 1; tick <= 10; ++tick)
    {
        view.refresh(published, 2);
        EXPECT_NEAR(view.peakInHold[0], -10.0f - 0.6f * static_cast<float>(tick), 1e-4f) << tick;
        EXPECT_GE(view.maxOutHold, -4.0f);
    }
    EXPECT_FLOAT_EQ(view.peakInDb[0], -40.0f);
    EXPECT_FLOAT_EQ(view.maxOutHold, -4.0f);

    // A peak just under the falling hold: the hold stops on it, and a higher one lifts it at once.
    published.peakInDb[0].store(-16.2f);
    view.refresh(published, 2);
    EXPECT_FLOAT_EQ(view.peakInHold[0], -16.2f);
    published.peakInDb[0].store(-1.0f);
    view.refresh(published, 2);
    EXPECT_FLOAT_EQ(view.peakInHold[0], -1.0f);
    // Untouched channels stay at the floor.
    EXPECT_FLOAT_EQ(view.peakOutHold[1], -140.0f);
}

// refresh() returns whether the channel count changed: true for the first 6, false when it
// repeats, true for 12. A count in the record wins over the bus.
TEST(MeterViewChannels, TheBusStandsInUntilTheRecordHoldsACount)
{
    PublishedMeters published;
    vmui::MeterView view;
    EXPECT_TRUE(view.refresh(published, 6));
    EXPECT_EQ(view.channelCount, 6);
    EXPECT_FALSE(view.refresh(published, 6));
    published.channelCount.store(12);
    EXPECT_TRUE(view.refresh(published, 6));
    EXPECT_EQ(view.channelCount, 12);
    published.channelCount.store(0);
    // With neither a recorded count nor a valid bus, the negative number becomes 0 channels and is
    // not passed on.
    EXPECT_TRUE(view.refresh(published, -1));
    EXPECT_EQ(view.channelCount, 0);
}

} // namespace
} // namespace keldra::test
