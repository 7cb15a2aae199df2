#include "kessaro_adapter/engine/release_thread.h"

#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace tvn::actions {
namespace {

// Its destructor tells that it began, then holds its thread until the test lets it go,
// then tells that it ended.
class HeldObject {
public:
    HeldObject() : begun(std::make_shared<std::promise<std::thread::id>>()) {}
    ~HeldObject() {
        begun->set_value(std::this_thread::get_id());
        release.get_future().wait();
        *ended = true;
    }
    std::shared_ptr<std::promise<std::thread::id>> begun;
    std::promise<void> release;
    std::shared_ptr<std::atomic<bool>> ended = std::make_shared<std::atomic<bool>>(false);
};

struct Held {
    std::shared_ptr<HeldObject> object = std::make_shared<HeldObject>();
    std::future<std::thread::id> begun = object->begun->get_future();
    std::shared_ptr<std::atomic<bool>> ended = object->ended;
    HeldObject* raw = object.get();
};

TEST(ReleaseThreadTest, AHandOffReturnsBeforeTheObjectsAreFreedOnAnotherThread) {
    ReleaseThread releaser;
    Held held;
    HeldObject* const raw = held.raw;
    releaser.handOff(std::move(held.object));
    // Reached while the destructor still holds the freeing thread.
    EXPECT_NE(held.begun.get(), std::this_thread::get_id());
    EXPECT_FALSE(*held.ended);
    raw->release.set_value();
    releaser.finish();
    EXPECT_TRUE(*held.ended);
}

TEST(ReleaseThreadTest, FinishAndTheOwnersEndWaitForWhatIsPending) {
    Held first;
    Held second;
    HeldObject* const firstRaw = first.raw;
    HeldObject* const secondRaw = second.raw;
    {
        ReleaseThread releaser;
        releaser.handOff(std::move(first.object));
        first.begun.wait();
        auto finished = std::async(std::launch::async, [&] { releaser.finish(); });
        firstRaw->release.set_value();
        finished.get();
        EXPECT_TRUE(*first.ended);
        // A hand-off after a finish starts a new thread, which the owner's end joins.
        releaser.handOff(std::move(second.object));
        second.begun.wait();
        secondRaw->release.set_value();
    }
    EXPECT_TRUE(*second.ended);
}

TEST(ReleaseThreadTest, AHandOffWaitsUntilTheOneBeforeIsFreed) {
    ReleaseThread releaser;
    Held first;
    Held second;
    HeldObject* const firstRaw = first.raw;
    HeldObject* const secondRaw = second.raw;
    releaser.handOff(std::move(first.object));
    first.begun.wait();
    auto handedOff = std::async(std::launch::async, [&] {
        releaser.handOff(std::move(second.object));
        // Only one hand-off's objects are ever pending.
        return first.ended->load();
    });
    firstRaw->release.set_value();
    EXPECT_TRUE(handedOff.get());
    second.begun.wait();
    secondRaw->release.set_value();
    releaser.finish();
    EXPECT_TRUE(*second.ended);
}

// Hands its inner object off from its own destructor, on the freeing thread.
class HandingOnObject {
public:
    HandingOnObject(ReleaseThread& releaser, std::shared_ptr<const void> inner)
        : releaser(releaser), inner(std::move(inner)) {}
    ~HandingOnObject() { releaser.handOff(std::move(inner)); }

private:
    ReleaseThread& releaser;
    std::shared_ptr<const void> inner;
};

TEST(ReleaseThreadTest, ADestructorThatHandsOffFreesAtOnceInsteadOfWaitingForItself) {
    ReleaseThread releaser;
    Held held;
    HeldObject* const raw = held.raw;
    auto outer = std::make_shared<HandingOnObject>(releaser, std::move(held.object));
    releaser.handOff(std::move(outer));
    held.begun.wait();
    raw->release.set_value();
    releaser.finish();
    EXPECT_TRUE(*held.ended);
}

} // namespace
} // namespace tvn::actions
