// Components, timers, attachments and the processor's asynchronous updater
// need a message manager. The tests run on its thread: attachments deliver
// parameter changes made there synchronously, and the tests call the other
// callbacks directly where they matter.

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace keldra::test
{
namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Tests never see the machine's screens: with no display the editor
        // sizes itself to its page, whatever desktop the tests run on. (The
        // window tests, which want a screen, have an environment of their own.)
        unsetenv("DISPLAY");
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

[[maybe_unused]] ::testing::Environment* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment(new JuceEnvironment);
} // namespace
} // namespace keldra::test
