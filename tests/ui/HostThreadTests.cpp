#include "UiTestSupport.h"

#include "ui/ChoiceSegment.h"
#include "ui/Knob.h"
#include "ui/Toggle.h"

#include <thread>

namespace juce
{
// The framework's own one-message step of its dispatch loop; the loop itself
// is not built in (no modal loops), and a test must drive it to see what a
// message brings.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace keldra::test
{
namespace
{
void deliverPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// A host writes automation from its own thread; the controls move once the
// message thread has taken the change.
using HostThread = ProcessorFixture;

TEST_F(HostThread, ControlsFollowAHostWritingFromItsOwnThread)
{
    vmui::Knob knob(state, "limCeiling", "Ceiling", "", false);
    vmui::Toggle toggle(state, "compAutogain", "AUTOGAIN", "ink");
    vmui::ChoiceSegment segment(state, "compScHpf", {});
    const bool autogainBefore = toggle.getToggleState();

    std::thread host([this, autogainBefore] {
        setPlainValue("limCeiling", -2.5f);
        setPlainValue("compAutogain", autogainBefore ? 0.0f : 1.0f);
        setPlainValue("compScHpf", 3.0f);
    });
    host.join();

    EXPECT_NE(knob.slider.getValue(), -2.5) << "a control changes only on the message thread";
    deliverPendingMessages();

    EXPECT_NEAR(knob.slider.getValue(), -2.5, 1e-4);
    EXPECT_NE(toggle.getToggleState(), autogainBefore);
    for (int i = 0; i < segment.buttons.size(); ++i)
        EXPECT_EQ(segment.buttons[i]->getToggleState(), i == 3) << "button " << i;
}

} // namespace
} // namespace keldra::test
