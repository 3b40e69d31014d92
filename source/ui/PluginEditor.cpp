#include "ui/PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "ui/Colours.h"
#include "ui/GuideTexts.h"
#include "ui/MeterPanel.h"
#include "ui/MeterTexts.h"
#include "ui/PageRepaint.h"
#include "ui/StagePage.h"

#include <algorithm>
#include <functional>

namespace
{
// The window keeps this much of the screen's usable area free across and
// down, for the host's own frame and panels.
constexpr int screenMarginX = 48;
constexpr int screenMarginY = 96;

// The page's fixed furniture, in page coordinates.
constexpr int brandWidth = 236;
constexpr int barLeft = 262;
constexpr int barInset = brandWidth + 52; // bars leave the brand column and a margin on each side
constexpr int topBarY = 12, barHeight = 32;
constexpr int hintBarHeight = 30;
constexpr int hintBarFromBottom = 31;

vmui::Product keldraProduct()
{
    vmui::Product product;
    product.accent = vmui::Colours::keldra;
    product.onAccent = vmui::Colours::cream;
    product.nameLine1 = "Keldra";
    product.subtitle = juce::String::fromUTF8("Dynamics · 3-Stage");
    // Three stages of decreasing length.
    product.drawGlyph = [](juce::Graphics& g, juce::Rectangle<float> r, juce::Colour c) {
        g.setColour(c);
        // The start and the lengths scale with the rectangle, while the spacing and thickness are
        // fixed. In one 100 wide and 200 high, the bars lie 60, 82 and 104 below its top and are
        // 100, 62 and 34 long.
        const float top = r.getY() + 0.3f * r.getHeight();
        g.fillRect(r.getX(), top, r.getWidth(), 3.0f);
        g.fillRect(r.getX(), top + 22.0f, 0.62f * r.getWidth(), 3.0f);
        g.fillRect(r.getX(), top + 44.0f, 0.34f * r.getWidth(), 3.0f);
    };
    return product;
}

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }
} // namespace

VelmoraKeldraEditor::VelmoraKeldraEditor(VelmoraKeldraProcessor& p)
    : juce::AudioProcessorEditor(p),
      processor(p),
      parameters(p.getValueTreeState()),
      lookAndFeel(vmui::Colours::keldra, vmui::Colours::cream),
      brandPanel(keldraProduct()),
      presetBox("preset"),
      controls(parameters),
      bypassToggle(controls.get<vmui::Toggle>("bypass")),
      deqOnToggle(controls.get<vmui::Toggle>("deqOn")),
      compOnToggle(controls.get<vmui::Toggle>("compOn")),
      limOnToggle(controls.get<vmui::Toggle>("limOn")),
      alOnToggle(controls.get<vmui::Toggle>("alOn")),
      alTargetKnob(controls.get<vmui::Knob>("alTarget")),
      resetClipButton(controls.get<juce::TextButton>("act:resetClip")),
      resetIntButton(controls.get<juce::TextButton>("act:resetInt")),
      bypassValue(parameters.getRawParameterValue("bypass")),
      alRangeValue(parameters.getRawParameterValue("alRange")),
      alTargetValue(parameters.getRawParameterValue("alTarget"))
{
    brandPanel.setInterceptsMouseClicks(false, false);
    setLookAndFeel(&lookAndFeel);

    // Created on the editor, so that it moves onto the page with the rest:
    // tooltips then stay inside the plug-in's window.
    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, 250);
    // A tip is big enough to cover the next control. It takes no mouse, so
    // the pointer moving onto it is over that control at once: the guide and
    // a click reach what lies underneath, as they would with no tip showing.
    tooltipWindow->setInterceptsMouseClicks(false, false);

    addAndMakeVisible(brandPanel);
    addAndMakeVisible(topBar);
    addAndMakeVisible(hintBar);
    buildTopBar();
    addControlsToPage();
    attachHints();

    // Everything lives on the page; the editor holds only the scroll host.
    const auto children = getChildren();
    for (auto* child : children)
    {
        removeChildComponent(child);
        scrollHost.page.addChildComponent(child);
    }
    scrollHost.page.onPaint = [this](juce::Graphics& g) { paintPage(g); };
    addAndMakeVisible(scrollHost);
    scrollHost.page.addMouseListener(this, true);

    hintBar.idleEnglish = utf8(vmui::guide::idle.english);
    hintBar.idleJapanese = utf8(vmui::guide::idle.japanese);
    hintBar.repaint();
    hintBar.onChange = [this] {
        refreshHintTooltips();
        showHint(currentHintId);
        repaint();
    };

    setResizable(true, true);
    setResizeLimits(minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setOpaque(true);

    setExpanded(processor.isUiExpanded());
    refreshHintTooltips();
    startTimerHz(24);
}

void VelmoraKeldraEditor::buildTopBar()
{
    // The preset box, slots, copy, view switch and bypass.
    presetBox.addItemList(keldra::presetChoices(), 1);
    presetBox.setTooltip("Factory preset");
    if (parameters.getParameter("preset") != nullptr)
        presetAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(
            parameters, "preset", presetBox);
    topBar.setPresetBox(&presetBox);
    topBar.setBypassToggle(&bypassToggle);
    topBar.aButton.onClick = [this] { selectSlot(0); };
    topBar.bButton.onClick = [this] { selectSlot(1); };
    topBar.copyButton.onClick = [this] { processor.getABState().copy(parameters); };
    topBar.detailButton.onClick = [this] { setExpanded(! expanded); };
    showCurrentSlot();
}

void VelmoraKeldraEditor::addControlsToPage()
{
    // The detail view's controls wait hidden until it opens.
    for (const auto& control : controls.all())
    {
        if (control.row->section == vmui::ControlSection::topBar)
            continue;
        if (control.row->page == vmui::ControlPage::both)
            addAndMakeVisible(*control.component);
        else
            addChildComponent(*control.component);
    }

    resetClipButton.setTooltip("Clear the latched CLIP IN / CLIP OUT lamps");
    resetIntButton.setTooltip("Reset the integrated LUFS measurement and start a new one");
    resetClipButton.onClick = [this] { clearClipLamps(); };
    resetIntButton.onClick = [this] { resetIntegratedLoudness(); };
}

void VelmoraKeldraEditor::attachHints()
{
    // The bars' own pieces, then every control of the table.
    const std::pair<juce::Component*, const char*> barPieces[] = {
        { &presetBox, "preset" },
        { &topBar.aButton, "act:a" },
        { &topBar.bButton, "act:b" },
        { &topBar.copyButton, "act:copy" },
        { &topBar.detailButton, "act:detail" },
        { &hintBar.languageButton, "act:lang" },
        { &hintBar.guideButton, "act:guide" },
    };
    for (const auto& [component, id] : barPieces)
        attachHint(*component, id);
    for (const auto& control : controls.all())
        attachHint(*control.component, vmui::hintIdOf(*control.row));
}

VelmoraKeldraEditor::~VelmoraKeldraEditor()
{
    // Stopped first, so that no tick reaches the editor while its members are being destroyed.
    stopTimer();
    // No component may outlive the look and feel it draws with.
    setLookAndFeel(nullptr);
}

// Fills the editor's whole bounds, which setOpaque(true) promises. The page's own drawing comes
// from paintPage.
void VelmoraKeldraEditor::paint(juce::Graphics& g) { g.fillAll(vmui::Colours::paper); }

vmui::PageState VelmoraKeldraEditor::pageState() const
{
    vmui::PageState state;
    state.meters = meterView;
    state.geometry = pageGeometry();
    state.accent = lookAndFeel.accent;
    state.deqOn = deqOnToggle.getToggleState();
    state.compOn = compOnToggle.getToggleState();
    state.limOn = limOnToggle.getToggleState();
    state.alOn = alOnToggle.getToggleState();
    state.alRangeDb = alRangeValue != nullptr ? alRangeValue->load() : 3.0f;
    state.alTargetLufs = alTargetValue != nullptr ? alTargetValue->load()
                                                    : vmui::targetLoudnessFor(meterView.channelCount);
    state.sampleRate = processor.getPublishedMeters().sampleRate.load();
    state.latencySamples = processor.getLatencySamples();
    return state;
}

void VelmoraKeldraEditor::paintPage(juce::Graphics& g)
{
    // One snapshot serves all the painters, so a reading that appears in two places cannot differ
    // within a paint.
    const auto state = pageState();
    vmui::paintPageHeading(g, state);
    vmui::paintReadouts(g, state);
    vmui::paintStageCards(g, state);
    vmui::paintGainRiding(g, state);
    vmui::paintHandoffShares(g, state);
    vmui::paintMeterPanel(g, state);
    if (expanded)
        vmui::paintDetailSections(g, state);
    else
        vmui::paintCompactPointer(g, state);
    vmui::paintFooter(g, state);
}

void VelmoraKeldraEditor::resized()
{
    scrollHost.setBounds(getLocalBounds());
    scrollHost.contentWidth = std::max(contentWidth, 1);
    scrollHost.contentHeight = std::max(contentHeight, 1);
    scrollHost.resized();

    const int barWidth = contentWidth - barInset;
    brandPanel.setBounds(0, 0, brandWidth, contentHeight);
    topBar.setBounds(barLeft, topBarY, barWidth, barHeight);
    hintBar.setBounds(barLeft, contentHeight - hintBarFromBottom, barWidth, hintBarHeight);
    // The detail view's controls, hidden in the compact view, keep their last bounds there.
    for (const auto& control : controls.all())
        if (const auto bounds = vmui::placeOnPage(*control.row, pageGeometry()))
            control.component->setBounds(*bounds);
}

void VelmoraKeldraEditor::setExpanded(bool shouldExpand)
{
    expanded = shouldExpand;
    processor.setUiExpanded(shouldExpand);

    brandPanel.compact = ! shouldExpand;
    brandPanel.repaint();
    topBar.detailButton.setButtonText(shouldExpand ? "COMPACT" : "DETAIL");
    for (const auto& control : controls.all())
        if (control.row->page == vmui::ControlPage::detail)
            control.component->setVisible(shouldExpand);

    contentWidth = shouldExpand ? detailWidth : compactWidth;
    contentHeight = shouldExpand ? detailHeight : compactHeight;
    fitWindowToDisplay();
    repaint();
}

void VelmoraKeldraEditor::fitWindowToDisplay()
{
    auto* peer = getPeer();
    auto* top = getTopLevelComponent();
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // Without a peer the editor is not on the desktop yet and has no screen position to go by, so
    // the primary display is assumed.
    const auto* display = peer != nullptr ? displays.getDisplayForRect(top->getScreenBounds())
                                          : displays.getPrimaryDisplay();
    // If no display is found, the window takes the full size of the page.
    int w = contentWidth, h = contentHeight;
    juce::Rectangle<int> usable;
    if (display != nullptr)
    {
        // The floors equal the resize limits' minimum: 868 - 48 and 416 - 96.
        usable = display->userArea;
        const int widest = std::max(usable.getWidth(), minimumWidth + screenMarginX) - screenMarginX;
        const int tallest = std::max(usable.getHeight(), minimumHeight + screenMarginY) - screenMarginY;
        w = std::min(contentWidth, widest);
        h = std::min(contentHeight, tallest);
        // A scroll bar takes its thickness from the other axis. Where the
        // screen has the room, the window grows by it, so that a page cut on
        // one axis scrolls along that axis only and nothing of it (the hint
        // bar at the bottom) hides behind the bar.
        const int bar = vmui::ScrollHost::scrollBarThickness;
        // Take a usable area of 1000 by 700 and a page of 1140 by 498. The limits are 952 and 604,
        // so the width is cut to 952, and the height grows to 498 plus the bar's thickness,
        // provided that stays within 604.
        if (w < contentWidth)
            h = std::min(contentHeight + bar, tallest);
        // Tests the height after the line above may have raised it. A height that now holds page
        // and bar leaves the width as it is; one still cut short asks for room for the vertical
        // bar.
        if (h < contentHeight)
            w = std::min(contentWidth + bar, widest);
    }
    setBounds(getX(), getY(), w, h);
    // setBounds skips resized when the size stays the same, as it can when a small screen limits
    // both views alike. The controls still have to move to the new view's places.
    resized();

    // A window of our own (this editor on the desktop, or the standalone
    // app's) moves back inside the usable area. A host's window is the
    // host's: embedded there, the peer's position is relative to the host's
    // frame, and moving it would only shift the view inside that frame.
    if (peer == nullptr || display == nullptr)
        return;
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Undefined
        && processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;

    const auto window = top->getScreenBounds();
    // jlimit needs a lower limit no greater than the upper one. With a usable area from 0 to 1000
    // and a window 1100 wide, the upper limit would be -100; std::max raises it to 0, and the
    // window lines up with the left edge.
    const int nx = juce::jlimit(usable.getX(), std::max(usable.getX(), usable.getRight() - window.getWidth()),
                                window.getX());
    const int ny = juce::jlimit(usable.getY(), std::max(usable.getY(), usable.getBottom() - window.getHeight()),
                                window.getY());
    if (nx != window.getX() || ny != window.getY())
        top->setTopLeftPosition(nx, ny);
}

void VelmoraKeldraEditor::timerCallback() { refreshMeters(); }

void VelmoraKeldraEditor::refreshMeters()
{
    // Bus 0 is asked for its channels only if an input bus exists; otherwise the count passed on
    // is 0.
    const int busChannels = processor.getBusCount(true) > 0 ? processor.getChannelCountOfBus(true, 0) : 0;
    if (meterView.refresh(processor.getPublishedMeters(), busChannels))
    {
        // Beds open on the immersive ceiling, mono and stereo on the streaming level.
        const float target = vmui::targetLoudnessFor(meterView.channelCount);
        // Sets the value that a double click or an Alt-click returns to. The knob itself does not
        // move.
        alTargetKnob.slider.setDoubleClickReturnValue(true, target, juce::ModifierKeys::altModifier);
    }

    // Reads handoffActive, so it has to follow the refresh above. A missing bypass parameter
    // counts as 0.
    topBar.setStatus(vmui::statusFor(bypassValue != nullptr ? bypassValue->load() : 0.0f, meterView.handoffActive));
    // Polled on each tick, so a slot changed by something other than the two buttons shows as
    // well.
    showCurrentSlot();

    // A whole-page repaint redraws every knob on it, 24 times a second; only
    // the parts whose drawing changed since the last tick are repainted, so
    // what the user sees is the same at a fraction of the cost.
    const auto state = pageState();
    for (const auto& area : vmui::changedAreas(shownState, state))
        scrollHost.page.repaint(area);
    // Stored after the comparison. Done before it, the two states would be equal and nothing would
    // be repainted.
    shownState = state;
}

void VelmoraKeldraEditor::showCurrentSlot()
{
    const int current = processor.getABState().getCurrent();
    // Without notification, because this runs on each tick and a notified change would fire the
    // button's onClick and select the slot again.
    topBar.aButton.setToggleState(current == 0, juce::dontSendNotification);
    topBar.bButton.setToggleState(current == 1, juce::dontSendNotification);
}

void VelmoraKeldraEditor::selectSlot(int slot)
{
    processor.getABState().select(parameters, slot);
    // Reads the slot back from the A/B state, so the highlight moves at once and shows the slot in
    // use.
    showCurrentSlot();
}

void VelmoraKeldraEditor::resetIntegratedLoudness()
{
    processor.requestIntegratedReset();
    // The display clears now, not a tick later.
    meterView.integratedIn = -120.0f;
    // Written to the display copy only. The processor has merely been asked to reset, and the next
    // refresh brings its published readings in again.
    meterView.integratedOut = -120.0f;
    repaint();
}

void VelmoraKeldraEditor::clearClipLamps() { processor.clearClipLamps(); }

void VelmoraKeldraEditor::mouseDown(const juce::MouseEvent& e)
{
    // Either lamp, as the meter panel paints it, to the whole pixels it touches.
    const auto position = e.getEventRelativeTo(&scrollHost.page).position.roundToInt();
    const auto geometry = pageGeometry();
    const auto onLamp = [&position](juce::Rectangle<float> lamp) {
        return lamp.getSmallestIntegerContainer().contains(position);
    };
    if (! onLamp(vmui::clipInLampArea(geometry)) && ! onLamp(vmui::clipOutLampArea(geometry)))
        return;

    clearClipLamps();
    meterView.clipInLamp = false;
    meterView.clipOutLamp = false;
    repaint();
}

void VelmoraKeldraEditor::mouseEnter(const juce::MouseEvent& e)
{
    // Knobs, segments and the preset box are made of parts; the part under
    // the mouse takes the hint of the control it belongs to. Empty page
    // keeps the hint shown last.
    for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
    {
        // A missing property reads as an empty string, so the walk goes on to the parent; the
        // nearest hint wins.
        const auto id = c->getProperties()["hintId"].toString();
        if (id.isNotEmpty())
        {
            showHint(id);
            return;
        }
    }
}

void VelmoraKeldraEditor::attachHint(juce::Component& c, const juce::String& id)
{
    // Stored on the component itself, so mouseEnter and refreshHintTooltips find it while walking
    // the component tree and need no table.
    c.getProperties().set("hintId", id);
    c.addMouseListener(this, true);
}

void VelmoraKeldraEditor::showHint(const juce::String& id)
{
    currentHintId = id;
    // Both languages are handed to the bar together; currentHintId lets the same hint be looked up
    // again later.
    vmui::hintFor(id, hintBar.hintEnglish, hintBar.hintJapanese);
    hintBar.repaint();
}

void VelmoraKeldraEditor::refreshHintTooltips()
{
    // Has to run after the controls have moved to the page, because the walk starts there.
    const auto* help = &vmui::guide::helpLine;
    const auto helpLine = utf8(hintBar.japanese ? help->japanese : help->english);

    // Depth first from the page; a hinted component's tooltip reaches every
    // part below it until a part with a hint of its own takes over.
    std::function<void(juce::Component&, const juce::String*)> visit = [&](juce::Component& c,
                                                                           const juce::String* inherited) {
        // Children receive a pointer to this string. It stays valid because their visits finish
        // before this call returns.
        juce::String own;
        const auto id = c.getProperties()["hintId"].toString();
        if (id.isNotEmpty())
        {
            juce::String english, japanese;
            vmui::hintFor(id, english, japanese);
            const auto& text = hintBar.japanese ? japanese : english;
            // A text "A" and a help line "B" give "A  |  B". A hint without text in this language
            // leaves the help line alone.
            own = (text.isNotEmpty() ? text + "  |  " : juce::String()) + helpLine;
            inherited = &own;
        }
        // A component that cannot hold a tooltip is passed over, but its children are still
        // visited with the same text.
        if (inherited != nullptr)
            if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(&c))
                client->setTooltip(*inherited);
        for (auto* child : c.getChildren())
            visit(*child, inherited);
    };
    // Starts with nothing to inherit, so components outside any hinted control keep the tooltip
    // they have.
    visit(scrollHost.page, nullptr);
}
