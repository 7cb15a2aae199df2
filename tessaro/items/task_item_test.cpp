/*
 * Exercises a task's defaults, comparison and copying, mostly through the overloads that take an
 * ISynchronizableItem, so that the step from the general item to the task's own fields is covered
 * too.
 */
#include "tessaro/items/task_item.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

namespace tvnItem {
namespace {

TEST(CTaskItemTest, NewTaskDefaults) {
    const CTaskItem task;
    EXPECT_EQ(task.cStatus, 0);
    EXPECT_EQ(task.cAdvance, 0.0);
    EXPECT_EQ(task.cObjectType, kKindTask);
    EXPECT_EQ(task.GetcEditable(), 0x1000u);
}

TEST(CTaskItemTest, AdvanceComparesInHundredthsAndStatusCounts) {
    const struct {
        double first;
        double second;
        int secondStatus;
        bool same;
        const char* traced;
    } cases[] = {
        {0.505, 0.509, 0, true, ""},
        {0.50, 0.51, 0, false, "cAdvance"},
        {0.5, 0.5, 2, false, "cStatus"},
    };
    // 0.505 and 0.509 are less than a hundredth apart and must count as equal, while 0.50 and 0.51
    // are a full hundredth apart and must not.
    for (const auto& c : cases) {
        CTaskItem first;
        first.SetcId(u"t");
        first.SetcAdvance(c.first);
        CTaskItem second(first);
        second.SetcAdvance(c.second);
        second.SetcStatus(c.secondStatus);
        TraceCapture capture;
        // The comparison has to run before Text(), because that call ends the trace.
        EXPECT_EQ(first.isAllTheSame(static_cast<const ISynchronizableItem*>(&second)), c.same)
            << c.first << " " << c.second;
        EXPECT_NE(capture.Text().find(c.traced), std::string::npos);
    }
}

TEST(CTaskItemTest, CopyComparesEqualAndOtherKindsDiffer) {
    CTaskItem original;
    original.SetDefaultValue(3, true);
    original.SetcStatus(1);
    original.SetcAdvance(0.25);
    CTaskItem copy;
    copy = static_cast<const ISynchronizableItem&>(original);
    EXPECT_TRUE(copy.isAllTheSame(static_cast<const ISynchronizableItem*>(&original)));
    EXPECT_EQ(copy.cObjectType, kKindTask);
    const CCalendarItem entry;
    EXPECT_FALSE(copy.isAllTheSame(static_cast<const ISynchronizableItem*>(&entry)));
    // The subject comes from the base entry, so this shows that the task's comparison also covers
    // inherited fields.
    copy.SetcSubject(u"other");
    EXPECT_FALSE(copy.isAllTheSame(static_cast<const ISynchronizableItem*>(&original)));
}

} // namespace
} // namespace tvnItem
