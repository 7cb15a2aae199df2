/*
 * These tests run the estimator over a temporary disk tree and check the XML of the events left in
 * the queue. Nothing fetches events during a run, so the running totals collapse into one and the
 * queue holds the last total followed by the end event. The expected figures come from find(1) in
 * the first test and from known file contents in the others.
 */
#include "kessaro_adapter/sync_engine/size_estimate.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/sync_engine/test_support/backup_run.h"

namespace tvn::engine {
namespace {

using dao::testing::DiskTree;

// What find(1) counts below a folder: regular files and their bytes.
std::pair<long long, long long> findTotals(const std::string& folder) {
    // The doubled backslash passes \n on to find, which prints one size per line.
    const std::string command = "find '" + folder + "' -type f -printf '%s\\n'";
    FILE* pipe = ::popen(command.c_str(), "r");
    long long count = 0, bytes = 0, size = 0;
    // fscanf returns 1 for each number read, so the end of the output ends the loop.
    while (std::fscanf(pipe, "%lld", &size) == 1) {
        ++count;
        bytes += size;
    }
    ::pclose(pipe);
    return {count, bytes};
}

std::shared_ptr<filedao::IFileDao> sizeDao(std::shared_ptr<options::SyncRule> rule) {
    return std::make_shared<diskfiledao::HostFileDao>(u"SIZE", std::move(rule), false, false);
}

TEST(SizeEstimatorAction, TotalsWhatFindCountsAndEndsWithSizeEnd) {
    DiskTree disk;
    // File i has i * 37 bytes and goes to one of four folders, so the total is 37 * 780 = 28860
    // bytes. f0 is empty and must still be counted.
    for (int i = 0; i < 40; ++i)
        disk.file("data/d" + std::to_string(i % 4) + "/f" + std::to_string(i),
                  std::string(static_cast<std::size_t>(i * 37), 'x'));
    // A folder without files must not change the count.
    disk.folder("data/empty");
    auto queue = std::make_shared<events::EventQueue>();
    SizeEstimatorAction(queue, sizeDao(DiskTree::rule({u"D:/data"}, {}))).execute();
    const auto [files, bytes] = findTotals(disk.native("data"));
    // Checks the reference figure itself, so that a find that printed nothing cannot pass for a
    // valid comparison.
    ASSERT_EQ(files, 40);
    const auto texts = events::testing::drain(*queue);
    // Each running total replaced the one before, the first zero included.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "<event type=\"size_estimate\"><size>" + std::to_string(bytes) +
                             "</size><count>40</count></event>",
                         "<event type=\"size_end\" />"}));
}

TEST(SizeEstimatorAction, FilteredFilesAndAnEmptyRuleCountNothing) {
    DiskTree disk;
    disk.file("data/small", "12");
    disk.file("data/large", std::string(5000, 'x'));
    auto filtered = DiskTree::rule({u"D:/data"}, {});
    auto limit = std::make_shared<options::SmallerThanSizeFilter>();
    // With the limit at 100, the file of 2 bytes passes and the one of 5000 is refused, which
    // leaves size 2 and count 1.
    limit->setValue(u"100");
    filtered->getFilters().push_back(limit);
    const struct {
        std::shared_ptr<options::SyncRule> rule;
        std::string last;
    } cases[] = {
        {filtered, "<event type=\"size_estimate\"><size>2</size><count>1</count></event>"},
        {DiskTree::rule({}, {}), "<event type=\"size_estimate\"><size>0</size><count>0</count></event>"},
    };
    for (const auto& c : cases) {
        auto queue = std::make_shared<events::EventQueue>();
        SizeEstimatorAction(queue, sizeDao(c.rule)).execute();
        const auto texts = events::testing::drain(*queue);
        // Must stop the test here, since the index size() - 2 below would wrap around with fewer
        // than two events.
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2], c.last);
        EXPECT_EQ(texts.back(), "<event type=\"size_end\" />");
    }
}

// A stop from the host's side ends the walk before the next item; "size_end" still comes.
TEST(SizeEstimatorAction, AStopEndsTheWalkAndSizeEndFollows) {
    DiskTree disk;
    // Far more files than the five after which the stop comes, so a walk that ignored it would
    // show a larger count.
    for (int i = 0; i < 50; ++i)
        disk.file("data/f" + std::to_string(i), "abc");
    auto queue = std::make_shared<events::EventQueue>();
    auto estimator = std::make_shared<SizeEstimatorAction>(queue, sizeDao(DiskTree::rule({u"D:/data"}, {})));
    class StopAtFive : public events::IObserver<events::EventQueueMsg> {
    public:
        explicit StopAtFive(SizeEstimatorAction& action) : action(action) {}
        void onEvent(const std::shared_ptr<events::EventQueueMsg>& message) override {
            // The cast gives null for the end event, which is passed over.
            auto info = std::dynamic_pointer_cast<SizeInfoEvent>(message->getEvent());
            // The stop comes from inside the estimator's own push. This works because execute does
            // not hold its mutex while pushing; otherwise stop would lock the same mutex twice.
            if (info && info->getCount() == 5)
                action.stop();
        }
        SizeEstimatorAction& action;
    };
    queue->addObserver(std::make_shared<StopAtFive>(*estimator));
    estimator->execute();
    const auto texts = events::testing::drain(*queue);
    // Five files of three bytes make 15; the sixth is not counted because the flag is checked
    // before it.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "<event type=\"size_estimate\"><size>15</size><count>5</count></event>",
                         "<event type=\"size_end\" />"}));
}

} // namespace
} // namespace tvn::engine
