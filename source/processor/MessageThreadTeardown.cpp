#include "processor/MessageThreadTeardown.h"

#include <thread>

namespace keldra
{

void MessageThreadTeardown::park()
{
    // On the message thread (or holding its lock) nothing else can be running
    // a message; without a message manager no message runs at all.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        return;

    parking = new ParkingMessage();
    if (! parking->post())
    {
        // The message loop is quitting and takes no new message; only work
        // already running can still be in the instance.
        parking = nullptr;
        while (workRunning.load() > 0)
            std::this_thread::yield();
        return;
    }

    const auto start = juce::Time::getMillisecondCounter();
    while (! parking->arrived.wait(10))
        if (workRunning.load() == 0 && juce::Time::getMillisecondCounter() - start >= blockedMessageThreadMs)
            return;
}

// A message thread that has not arrived yet passes straight through when it
// does, so it never waits on an instance that is gone.
MessageThreadTeardown::~MessageThreadTeardown()
{
    if (parking != nullptr)
        parking->released.signal();
}

} // namespace keldra
