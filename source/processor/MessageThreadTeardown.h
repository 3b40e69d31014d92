#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

namespace keldra
{

// Hosts destroy plug-in instances on threads of their own (the framework's
// LV2 host does so on every prepareToPlay) while the message thread may be in
// the middle of the instance's timer tick, preset hand-over or parameter-tree
// flush. Stopping the timer and cancelling the update is not enough: a
// message that has already been picked still calls into the instance, and the
// destructor cannot tell from inside the instance whether one has.
//
// The processor declares this as its first member, so that it is destroyed
// after every other member. Its destructor calls park() first: off the message
// thread this waits until the message thread is between two messages and keeps
// it there until all members are gone. Nothing of the instance can then be in
// flight, and the timer and update, stopped beforehand, never start again.
class MessageThreadTeardown
{
public:
    MessageThreadTeardown() = default;
    ~MessageThreadTeardown();
    MessageThreadTeardown(const MessageThreadTeardown&) = delete;
    MessageThreadTeardown& operator=(const MessageThreadTeardown&) = delete;

    // Held by each of the processor's own message-thread callbacks while it runs.
    class Work
    {
    public:
        explicit Work(MessageThreadTeardown& teardown) noexcept : running(teardown.workRunning) { ++running; }
        ~Work() { --running; }
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

    private:
        std::atomic<int>& running;
    };

    void park();

    // A message thread that does not arrive within this time is blocked
    // elsewhere (a host holding a lock of its own while it destroys the
    // instance can block it). If none of the instance's own work is running
    // by then, the teardown goes on rather than wait for ever.
    static constexpr juce::uint32 blockedMessageThreadMs = 1000;

private:
    struct ParkingMessage : juce::MessageManager::MessageBase
    {
        void messageCallback() override
        {
            arrived.signal();
            released.wait();
        }

        juce::WaitableEvent arrived, released;
    };

    std::atomic<int> workRunning { 0 };
    juce::ReferenceCountedObjectPtr<ParkingMessage> parking;
};

} // namespace keldra
