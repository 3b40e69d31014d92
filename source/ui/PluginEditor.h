#pragma once

#include "ui/BrandPanel.h"
#include "ui/HintBar.h"
#include "ui/Knob.h"
#include "ui/LookAndFeel.h"
#include "ui/MeterView.h"
#include "ui/PageControls.h"
#include "ui/PageState.h"
#include "ui/ScrollHost.h"
#include "ui/Toggle.h"
#include "ui/TopBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

class VelmoraKeldraProcessor;

// The plug-in's window: a scrolling page of fixed logical size in a compact
// and a detail view. The editor builds the controls of the control table and
// places them by their rows, copies the published meters 24 times a second
// for the painters, turns hover into guide text and a click on the clip
// lamps into a lamp reset. It reaches the processor only through the
// parameter tree, the A/B store, the view flag, the meter record and the two
// reset requests, all safe from this thread.
class VelmoraKeldraEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int compactWidth = 1140, compactHeight = 498;
    static constexpr int detailWidth = 1320, detailHeight = 1018;
    static constexpr int minimumWidth = 820, minimumHeight = 320;
    static constexpr int maximumWidth = 2400, maximumHeight = 1800;

    explicit VelmoraKeldraEditor(VelmoraKeldraProcessor& processor);
    ~VelmoraKeldraEditor() override;

    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Switches the view, remembers it in the processor and sizes the window
    // to the page, within the usable area of its screen.
    void setExpanded(bool shouldExpand);
    bool isExpanded() const noexcept { return expanded; }

    // One tick: the display copy, the top-bar status, the A/B buttons, and a
    // repaint of the parts of the page that changed.
    void refreshMeters();

    // The control guide.
    void showHint(const juce::String& id);
    void attachHint(juce::Component& c, const juce::String& id);
    void refreshHintTooltips();

    // Clears the latched clip lamps of every channel, in the chain and in the record.
    void clearClipLamps();

    // The page painter, behind the controls: readouts, stage cards, gain
    // riding, shares, the meter panel, the view's own sections and the footer.
    void paintPage(juce::Graphics& g);
    // What the painters read this frame.
    vmui::PageState pageState() const;

    const vmui::MeterView& getMeterView() const noexcept { return meterView; }
    const juce::String& getCurrentHintId() const noexcept { return currentHintId; }
    vmui::ScrollHost& getScrollHost() noexcept { return scrollHost; }
    vmui::TopBar& getTopBar() noexcept { return topBar; }
    vmui::HintBar& getHintBar() noexcept { return hintBar; }
    vmui::BrandPanel& getBrandPanel() noexcept { return brandPanel; }

private:
    void timerCallback() override;

    vmui::PageGeometry pageGeometry() const noexcept { return { contentWidth, contentHeight, expanded }; }

    void buildTopBar();
    void addControlsToPage();
    void attachHints();
    void selectSlot(int slot);
    void showCurrentSlot();
    void resetIntegratedLoudness();
    // The display limits the window; moves a top-level window back inside it.
    void fitWindowToDisplay();

    VelmoraKeldraProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    vmui::LookAndFeel lookAndFeel;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    vmui::BrandPanel brandPanel;
    vmui::TopBar topBar;
    vmui::ScrollHost scrollHost;
    vmui::HintBar hintBar;
    int contentWidth = compactWidth;
    int contentHeight = compactHeight;
    juce::String currentHintId;

    juce::ComboBox presetBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> presetAttachment;

    // Every parameter control and action button of the page, from the control table.
    vmui::PageControls controls;
    // The ones the editor itself reads or wires.
    vmui::Toggle& bypassToggle;
    vmui::Toggle& deqOnToggle;
    vmui::Toggle& compOnToggle;
    vmui::Toggle& limOnToggle;
    vmui::Toggle& alOnToggle;
    vmui::Knob& alTargetKnob;
    juce::TextButton& resetClipButton;
    juce::TextButton& resetIntButton;

    bool expanded = false;
    vmui::MeterView meterView;
    // What the page showed after the last tick's repaint.
    vmui::PageState shownState;

    // The "bypass" parameter's value, read each tick for the status.
    std::atomic<float>* bypassValue = nullptr;
    // Read by the gain-riding strip: its bar's scale and the bed's target note.
    std::atomic<float>* alRangeValue = nullptr;
    std::atomic<float>* alTargetValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VelmoraKeldraEditor)
};
