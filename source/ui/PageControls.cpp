/*
 * Builds one component for each row of the control table and looks them up by row id.
 */
#include "ui/PageControls.h"

#include "ui/ChoiceSegment.h"
#include "ui/Knob.h"
#include "ui/Toggle.h"

#include <cstring>

namespace vmui
{
namespace
{
std::unique_ptr<juce::Component> build(juce::AudioProcessorValueTreeState& parameters, const ControlRow& row)
{
    const auto text = juce::String::fromUTF8(row.text);
    switch (row.kind)
    {
        case ControlKind::knob: return std::make_unique<Knob>(parameters, row.id, text, row.unit, false);
        case ControlKind::compactKnob: return std::make_unique<Knob>(parameters, row.id, text, row.unit, true);
        case ControlKind::toggle: return std::make_unique<Toggle>(parameters, row.id, text, "ink");
        case ControlKind::dangerToggle: return std::make_unique<Toggle>(parameters, row.id, text, "danger");
        case ControlKind::segment: return std::make_unique<ChoiceSegment>(parameters, row.id, juce::StringArray {});
        case ControlKind::button: return std::make_unique<juce::TextButton>(text);
    }
    // Null for a kind outside the cases above. The switch has no default, so a compiler can warn
    // when a new kind is not handled.
    return {};
}
} // namespace

PageControls::PageControls(juce::AudioProcessorValueTreeState& parameters)
{
    controls.reserve(controlTable().size());
    // The row's address is kept, not a copy, so the table has to stay in place as long as these
    // controls live.
    for (const auto& row : controlTable())
        controls.push_back({ &row, build(parameters, row) });
}

PageControls::~PageControls() = default;

juce::Component* PageControls::find(const char* id) const
{
    // Compares the ids' text, not their pointers, so any equal string finds the control; with a
    // repeated id the first row wins.
    for (const auto& control : controls)
        if (std::strcmp(control.row->id, id) == 0)
            return control.component.get();
    return nullptr;
}

} // namespace vmui
