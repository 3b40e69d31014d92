#pragma once

#include "ui/ControlTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace vmui
{

// The controls of the control table, built for one editor and bound to its
// parameter tree, in the table's order. The editor adds them to its page,
// places and hints them from their rows.
class PageControls
{
public:
    struct Control
    {
        const ControlRow* row;
        std::unique_ptr<juce::Component> component;
    };

    explicit PageControls(juce::AudioProcessorValueTreeState& parameters);
    ~PageControls();

    const std::vector<Control>& all() const noexcept { return controls; }

    // The control of the row with this id, as the kind its row builds.
    template <typename ControlType>
    ControlType& get(const char* id) const
    {
        auto* control = dynamic_cast<ControlType*>(find(id));
        jassert(control != nullptr);
        return *control;
    }

private:
    juce::Component* find(const char* id) const;

    std::vector<Control> controls;

    JUCE_DECLARE_NON_COPYABLE(PageControls)
};

} // namespace vmui
