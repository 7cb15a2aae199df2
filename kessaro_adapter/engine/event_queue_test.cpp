/*
 * Pins down the order, replacement, delivery and notification rules of the event queue on a single
 * thread. Most checks compare object identity, so two events of equal type are still told apart.
 * The callback test walks through both modes: queue, set a callback, deliver, clear it, queue
 * again.
 */
#include "kessaro_adapter/engine/event_queue.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tvn::events {
namespace {

std::shared_ptr<IEvent> event(const std::string& type) {
    return std::make_shared<BasicEvent>(type);
}

// The result holds plain pointers that own nothing, so a test keeps its events in local variables
// while comparing.
std::vector<const IEvent*> identities(const std::vector<std::shared_ptr<IEvent>>& events) {
    std::vector<const IEvent*> result;
    for (const auto& e : events)
        result.push_back(e.get());
    return result;
}

void collectText(const char16_t* xml, void* context) {
    // The context must be the vector that setCallback was given; push_back makes a string of its
    // own from the text.
    static_cast<std::vector<std::u16string>*>(context)->push_back(xml);
}

class CountingObserver : public IObserver<EventQueueMsg> {
public:
    void onEvent(const std::shared_ptr<EventQueueMsg>& message) override {
        seen.push_back(message->getEvent()->getType());
    }
    std::vector<std::string> seen;
};

TEST(EventQueue, PriorityEventsGoAheadOfEverythingQueued) {
    EventQueue queue;
    auto a = event("a"), b = event("b"), c = event("c");
    queue.push(a, false);
    // The queue goes from a to b, a and then to c, b, a: the later priority event overtakes the
    // earlier one.
    queue.push(b, true);
    queue.push(c, true);

    EXPECT_TRUE(queue.popMany(0).empty());
    const std::vector<const IEvent*> expected = {c.get(), b.get(), a.get()};
    EXPECT_EQ(identities(queue.popMany(10)), expected);
    EXPECT_EQ(queue.pop(), nullptr);
}

TEST(EventQueue, PopManyTakesOldestFirstAndNegativeMeansAll) {
    EventQueue queue;
    auto a = event("a"), b = event("b"), c = event("c");
    for (const auto& e : {a, b, c})
        queue.push(e, false);
    EXPECT_EQ(identities(queue.popMany(1)), std::vector<const IEvent*>{a.get()});
    EXPECT_EQ(identities(queue.popMany(-1)), (std::vector<const IEvent*>{b.get(), c.get()}));
}

TEST(EventQueue, PushReplacingReplacesOnlyTheLastEventOfTheSameType) {
    EventQueue queue;
    // The events named other and second share the type "other", so second replaces other. The last
    // event is then not a "progress", so third is appended and first stays, although their types
    // match.
    auto first = event("progress"), other = event("other"), second = event("other");
    auto third = event("progress");
    queue.push(first, false);
    queue.push(other, false);
    queue.pushReplacing(second);
    queue.pushReplacing(third);
    const std::vector<const IEvent*> expected = {first.get(), second.get(), third.get()};
    EXPECT_EQ(identities(queue.popMany(-1)), expected);
}

TEST(EventQueue, CallbackDeliversXmlAtOnceAndForbidsPop) {
    EventQueue queue;
    auto older = event("older");
    // Queued before the callback is set, and expected to stay there undelivered until popMany
    // fetches it below.
    queue.push(older, false);

    std::vector<std::u16string> delivered;
    queue.setCallback(collectText, &delivered);
    EXPECT_EQ(queue.getCallbackContext(), &delivered);
    // Priority makes no difference here, since the event is delivered at once and never enters the
    // queue.
    queue.push(event("presync_begin"), true);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0],
              u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<event type=\"presync_begin\" />\n");

    try {
        queue.pop();
        ADD_FAILURE() << "pop must refuse while a callback is set";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "event queue cannot be poped if callback is set");
    }
    EXPECT_EQ(identities(queue.popMany(5)), std::vector<const IEvent*>{older.get()});

    queue.clearCallback();
    EXPECT_EQ(queue.getCallback(), nullptr);
    auto later = event("later");
    queue.push(later, false);
    EXPECT_EQ(queue.pop(), later);
    // Still one delivery: the push after clearCallback went to the queue.
    EXPECT_EQ(delivered.size(), 1u);
}

TEST(EventQueue, ObserversSeeEveryPushInBothModes) {
    EventQueue queue;
    auto observer = std::make_shared<CountingObserver>();
    queue.addObserver(observer);
    // Registered twice on purpose, so one push is seen twice.
    queue.addObserver(observer);

    queue.push(event("a"), false);
    // Replaces the queued "a", yet observers are told as usual. Two pushes of "a" give four
    // entries and the delivered "b" two more, six in all.
    queue.pushReplacing(event("a"));
    std::vector<std::u16string> delivered;
    queue.setCallback(collectText, &delivered);
    queue.push(event("b"), false);
    EXPECT_EQ(observer->seen, (std::vector<std::string>{"a", "a", "a", "a", "b", "b"}));

    // One call removes both registrations, so the count stays at 6 after the next push.
    queue.removeObserver(observer);
    queue.push(event("c"), false);
    EXPECT_EQ(observer->seen.size(), 6u);
}

} // namespace
} // namespace tvn::events
