/*
 * Checks the notifier from the outside, with a relay and a log that collect into vectors, a clock
 * the test controls, and a recorder subscribed to the process-wide signals. The cases cover the
 * fraction sent for each error level, the moment the "Transferring" line is written with and
 * without prefetch, and the arithmetic of the smoothed rate. The recorder is shared by the tests,
 * so the fixture empties it before each one.
 */
#include "kessaro_crawler/crawler/dispatcher_notifier.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/results_log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace tvn::crawler::Model {
namespace {

// What the results logs would hear; signals keep their handlers for good, so
// one recorder serves the whole run.
class NotifierSignalRecorder : public Quillon::SignalEventNotification1<const ResultsLogEvent&>,
                               public Quillon::SignalEventNotification3<const std::u16string&, ResultCode, ErrorLevel> {
public:
    // The recorder is made on first use and never deleted: the signals keep the pointer they were
    // given, and a static object destroyed at exit would leave them with a dangling one.
    static NotifierSignalRecorder& Instance() {
        static NotifierSignalRecorder* const recorder = [] {
            auto* made = new NotifierSignalRecorder();
            BackupSignals::Instance().eventLog.Subscribe(made);
            BackupSignals::Instance().fileResult.Subscribe(made);
            return made;
        }();
        return *recorder;
    }
    void Notify(const ResultsLogEvent& event) override {
        std::lock_guard guard(lock);
        events.push_back(event.path);
    }
    void Notify(const std::u16string& path, ResultCode code, ErrorLevel level) override {
        std::lock_guard guard(lock);
        results.emplace_back(path, code, level);
    }
    // Handlers cannot be taken off, so a test gets a fresh start by emptying the recorder instead
    // of subscribing a new one.
    void Clear() {
        std::lock_guard guard(lock);
        events.clear();
        results.clear();
    }

    std::mutex lock;
    std::vector<std::u16string> events;
    std::vector<std::tuple<std::u16string, ResultCode, ErrorLevel>> results;
};

struct Relayed {
    std::u16string text;
    float fraction;
    std::u16string rate;
};

class DispatcherNotifierTest : public ::testing::Test {
protected:
    DispatcherNotifierTest() { signals.Clear(); }

    // The callbacks capture the fixture, so a notifier made from these services must not outlive
    // the test. The clock stands still at 10,000,000 file-time ticks of 100 ns, which is one
    // second, so no time passes for the rate to be measured over.
    DispatcherNotifier::Services Services() {
        DispatcherNotifier::Services services;
        services.relay = [this](const std::u16string& text, float fraction, const std::u16string& rate) {
            relayed.push_back({text, fraction, rate});
        };
        services.log = [this](std::u16string_view line) { lines.emplace_back(line); };
        services.clock = [] { return int64_t{10'000'000}; };
        return services;
    }

    NotifierSignalRecorder& signals = NotifierSignalRecorder::Instance();
    std::vector<Relayed> relayed;
    std::vector<std::u16string> lines;
};

// One notifier takes all four levels in turn. Without a pending file, each OnStatus adds just one
// relayed entry, and back() is the one for the level being checked.
TEST_F(DispatcherNotifierTest, AStatusReachesTheListenersAsAFractionThatTellsHowBadly) {
    const std::pair<ErrorLevel, float> cases[] = {
        {ErrorLevel::None, 1.0f},
        {ErrorLevel::Warning, -1.0f},
        {ErrorLevel::WillRetry, -2.0f},
        {ErrorLevel::Permanent, -3.0f},
    };
    DispatcherNotifier notifier(Services());
    for (const auto& [level, fraction] : cases) {
        notifier.OnStatus(u"C:\\a.txt", level);
        ASSERT_FALSE(relayed.empty());
        EXPECT_EQ(relayed.back().fraction, fraction);
        EXPECT_EQ(relayed.back().text, u"C:\\a.txt");
        // No window has been measured yet: the smoothed starting value.
        EXPECT_EQ(relayed.back().rate, u"1 bytes/s");
    }
}

// With prefetch left at false, the line and the event come from Announce itself. The result that
// follows must add no second line, yet it still relays progress, with 1.0 as the fraction for
// ErrorLevel::None.
TEST_F(DispatcherNotifierTest, TheMainDispatchersFileIsAnnouncedAtOnce) {
    DispatcherNotifier notifier(Services());
    notifier.Announce(u"C:\\d\\a.txt", 1234);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"Transferring C:\\d\\a.txt size=1234");
    EXPECT_EQ(signals.events, std::vector<std::u16string>{u"C:\\d\\a.txt"});

    notifier.NotifyResult(ErrorLevel::None, u"C:\\d\\a.txt", ResultCode::Uploaded);
    EXPECT_EQ(lines.size(), 1u);
    ASSERT_EQ(signals.results.size(), 1u);
    EXPECT_EQ(signals.results[0], std::make_tuple(std::u16string(u"C:\\d\\a.txt"), ResultCode::Uploaded, ErrorLevel::None));
    ASSERT_EQ(relayed.size(), 1u);
    EXPECT_EQ(relayed[0].fraction, 1.0f);
}

TEST_F(DispatcherNotifierTest, APrefetchersFileIsAnnouncedOnlyWhenSomethingIsReported) {
    DispatcherNotifier notifier(Services());
    notifier.prefetch = true;
    // Merely wanted: never a line.
    notifier.Announce(u"C:\\wanted.txt", 10);
    // Dropped before a report was made, so the progress calls further down must not bring this
    // path back.
    notifier.DropPending();
    notifier.Announce(u"C:\\sent.txt", 20);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(signals.events.empty());

    // Sent in segments: the line comes with the first progress, once.
    notifier.OnTransferProgress(u"C:\\sent.txt", 0.5f, 10, true);
    notifier.OnTransferProgress(u"C:\\sent.txt", 1.0f, 10, true);
    EXPECT_EQ(lines, std::vector<std::u16string>{u"Transferring C:\\sent.txt size=20"});
    EXPECT_EQ(signals.events, std::vector<std::u16string>{u"C:\\sent.txt"});
    ASSERT_EQ(relayed.size(), 2u);
    EXPECT_EQ(relayed[0].fraction, 0.5f);

    // A newer announcement replaces one never reported.
    notifier.Announce(u"C:\\first.txt", 1);
    notifier.Announce(u"C:\\second.txt", 2);
    // The second Announce overwrote the parked file, so this flush writes one line and the total
    // goes from 1 to 2, not 3.
    notifier.FlushPending();
    EXPECT_EQ(lines.back(), u"Transferring C:\\second.txt size=2");
    EXPECT_EQ(lines.size(), 2u);
}

// The clock reads a local variable by reference, so the test moves time by assigning to it. From
// the starting value of 1.0 the new rate is 0.01 * 500,000 + 0.99 * 1.0 = 5000.99, and the relayed
// text is built from the whole part, 5000.
TEST_F(DispatcherNotifierTest, TheSmoothedRateFollowsTheMeasuredTransfer) {
    int64_t now = 0;
    DispatcherNotifier::Services services = Services();
    services.clock = [&now] { return now; };
    DispatcherNotifier notifier(services);
    EXPECT_EQ(notifier.SmoothedRate(), 1.0);
    // 1,000,000 bytes written over 2 s: 500,000 bytes/s, weighed in at 0.01.
    now = 20'000'000;
    notifier.OnTransferProgress(u"C:\\big.bin", 0.5f, 1'000'000, true);
    EXPECT_NEAR(notifier.SmoothedRate(), 0.01 * 500'000 + 0.99, 1e-6);
    EXPECT_EQ(relayed.back().rate, SpeedText(static_cast<int64_t>(notifier.SmoothedRate())));
}

} // namespace
} // namespace tvn::crawler::Model
