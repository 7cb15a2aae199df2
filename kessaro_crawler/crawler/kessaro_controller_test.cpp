#include "kessaro_crawler/crawler/kessaro_controller.h"

#include "kessaro_crawler/crawler/backup_model.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

class CountingNotification : public Quillon::SignalEventNotification0 {
public:
    void Notify() override { ++count; }
    int count = 0;
};

TEST(BackupStatusTracker, FollowsTheHubsAndSignalsOnlyRealChanges) {
    // Signals keep their subscribers for good: the tracker lives as long as they do.
    static BackupStatusTracker* tracker = new BackupStatusTracker;
    static CountingNotification* changes = new CountingNotification;
    tracker->statusChanged.Subscribe(changes);
    struct Step {
        SignalEvent<>& signal;
        std::int32_t status;
        int changes;
    };
    BackupSignals& backup = BackupSignals::Instance();
    const Step steps[] = {
        {backup.backupSuspended, 1, 1},
        {backup.backupSuspended, 1, 1}, // no change, no signal
        {backup.networkDown, 2, 2},
        {ApplicationModel::Instance().uploadProgress, 0, 3},
        {backup.backupComplete, 3, 4},
    };
    for (const Step& step : steps) {
        step.signal.Fire();
        EXPECT_EQ(tracker->Status(), step.status);
        EXPECT_EQ(changes->count, step.changes);
    }
}

TEST(ResourceText, IsNopUntilARepositoryIsInstalled) {
    EXPECT_EQ(GetResourceText(u"Suspending"), u"nop");
    InstallTextRepository([](std::u16string_view key) { return u"<" + std::u16string(key) + u">"; });
    EXPECT_EQ(GetResourceText(u"Suspending"), u"<Suspending>");
    InstallTextRepository(nullptr);
    EXPECT_EQ(GetResourceText(u"Suspending"), u"nop");
}

} // namespace
} // namespace tvn::crawler
