#include "tessaro/interfaces/observable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class EventNotification : public INotification {
public:
    explicit EventNotification(int event) : INotification(event) {}
};

// Records "<name>:<event>" into a shared journal and runs an optional action
// inside Update, as a dialog closing on an exit notice would.
class Listener : public Observer {
public:
    Listener(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
    void Update(Observable*, INotification* notification) override {
        journal_.push_back(name_ + ":" + std::to_string(notification->GetEvent()));
        if (onUpdate)
            onUpdate();
    }
    std::function<void()> onUpdate;

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

// Listeners live in one array so that their walk order (by address) is the
// array order.
class ObservableTest : public testing::Test {
public:
    void SetUp() override {
        for (auto* listener : {&listeners[0], &listeners[1], &listeners[2]})
            subject.AddObserver(listener);
    }
    void Announce(int event) {
        EventNotification notification(event);
        subject.SetChanged();
        subject.NotifyObservers(&notification);
    }

    std::vector<std::string> journal;
    Listener listeners[3] = {{"a", journal}, {"b", journal}, {"c", journal}};
    Observable subject;
};

TEST_F(ObservableTest, DeliversOnlyAfterSetChangedAndOnlyOnce) {
    EventNotification notification(1);
    subject.NotifyObservers(&notification);
    EXPECT_TRUE(journal.empty());

    subject.SetChanged();
    subject.NotifyObservers(&notification);
    EXPECT_FALSE(subject.HasChanged());
    subject.NotifyObservers(&notification);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "b:1", "c:1"}));
}

TEST_F(ObservableTest, ClearChangedWithdrawsAPendingAnnouncement) {
    subject.SetChanged();
    subject.ClearChanged();
    EventNotification notification(1);
    subject.NotifyObservers(&notification);
    EXPECT_TRUE(journal.empty());
}

TEST_F(ObservableTest, FlagIsClearedBeforeTheFirstListenerRuns) {
    bool changedSeenInside = true;
    listeners[0].onUpdate = [&] { changedSeenInside = subject.HasChanged(); };
    Announce(1);
    EXPECT_FALSE(changedSeenInside);
}

TEST_F(ObservableTest, ListenerSetHoldsEachListenerOnce) {
    subject.AddObserver(&listeners[1]);
    EXPECT_EQ(subject.CountObservers(), 3);
    subject.DeleteObserver(&listeners[1]);
    EXPECT_EQ(subject.CountObservers(), 2);
    subject.DeleteObserver(&listeners[1]);
    EXPECT_EQ(subject.CountObservers(), 2);
    Announce(4);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:4", "c:4"}));
    subject.DeleteObservers();
    EXPECT_EQ(subject.CountObservers(), 0);
}

TEST_F(ObservableTest, ListenersRemovedDuringTheWalkAreSafe) {
    struct Case {
        const char* what;
        std::function<void(ObservableTest&)> removal;  // run inside b's Update
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"itself", [](ObservableTest& t) { t.subject.DeleteObserver(&t.listeners[1]); }, {"a:1", "b:1", "c:1"}},
        {"the next one", [](ObservableTest& t) { t.subject.DeleteObserver(&t.listeners[2]); }, {"a:1", "b:1"}},
        {"an earlier one", [](ObservableTest& t) { t.subject.DeleteObserver(&t.listeners[0]); }, {"a:1", "b:1", "c:1"}},
        {"everyone", [](ObservableTest& t) { t.subject.DeleteObservers(); }, {"a:1", "b:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        subject.DeleteObservers();
        SetUp();
        listeners[1].onUpdate = [&] { c.removal(*this); };
        Announce(1);
        EXPECT_EQ(journal, c.delivered);
    }
}

TEST_F(ObservableTest, ListenerMayAnnounceAgainThroughTheSameSubject) {
    bool nested = false;
    listeners[0].onUpdate = [&] {
        if (nested)
            return;
        nested = true;
        Announce(2);
    };
    Announce(1);
    // The nested walk reaches everyone, then the outer walk goes on.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "a:2", "b:2", "c:2", "b:1", "c:1"}));
    EXPECT_FALSE(subject.HasChanged());
}

TEST_F(ObservableTest, NullListenerIsSkipped) {
    subject.AddObserver(nullptr);
    Announce(3);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:3", "b:3", "c:3"}));
}

} // namespace
