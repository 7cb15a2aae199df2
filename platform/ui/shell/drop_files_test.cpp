/*
 * Drops files on a top-level window and its child, both of which log their messages, and checks
 * who receives WM_DROPFILES and what the handle answers. Each test sets the accept style, delivers
 * a drop and, where the log matters, runs the driver until idle so that the posted message
 * arrives. A test that receives a handle must finish it, because TearDown counts the handles left
 * open.
 */
#include "platform/ui/shell/drop_files.h"

#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::testing::MessageLog;

// A top-level window at (100, 50) holding a child at (10, 20) in it.
class DropTest : public ::testing::Test {
protected:
    void SetUp() override {
        top_ = platform::testing::CreateRecordingWindow(topLog_, nullptr, WS_VISIBLE, u"top");
        MoveWindow(top_, 100, 50, 300, 200, FALSE);
        child_ = platform::testing::CreateRecordingWindow(childLog_, top_, WS_CHILD | WS_VISIBLE, u"child");
        MoveWindow(child_, 10, 20, 100, 80, FALSE);
        // Messages from creating and moving the windows are worked off and cleared, so the logs
        // hold just what a test causes.
        driver_.RunUntilIdle();
        topLog_.Clear();
        childLog_.Clear();
    }
    void TearDown() override {
        DestroyWindow(top_);
        // Fails a test whose drop was delivered but not finished.
        EXPECT_EQ(platform::OpenDropHandles(), 0);
    }

    // The drop handles the window received.
    static std::vector<HDROP> DropsIn(const MessageLog& log) {
        std::vector<HDROP> drops;
        for (WPARAM parameter : log.ParametersOf(WM_DROPFILES))
            drops.push_back(reinterpret_cast<HDROP>(parameter));
        return drops;
    }

    platform::testing::WindowDriver driver_;
    MessageLog topLog_;
    MessageLog childLog_;
    HWND top_ = nullptr;
    HWND child_ = nullptr;
};

TEST_F(DropTest, FilesGoToTheNearestWindowThatAcceptsThem) {
    DragAcceptFiles(top_, TRUE);
    // The child does not accept files, so the search climbs to its parent.
    EXPECT_EQ(platform::DeliverDroppedFiles(child_, POINT{130, 90}, {u"D:\\a.txt"}), top_);
    driver_.RunUntilIdle();
    EXPECT_TRUE(DropsIn(childLog_).empty());
    const std::vector<HDROP> drops = DropsIn(topLog_);
    ASSERT_EQ(drops.size(), 1u);
    POINT point{};
    EXPECT_TRUE(DragQueryPoint(drops[0], &point));
    // The point is relative to the receiver, not to the window under it: 130 - 100 = 30 and 90 -
    // 50 = 40.
    EXPECT_EQ(point.x, 30);
    EXPECT_EQ(point.y, 40);
    DragFinish(drops[0]);
}

TEST_F(DropTest, AWindowThatDidNotAcceptGetsNoDrop) {
    DragAcceptFiles(child_, TRUE);
    DragAcceptFiles(child_, FALSE);
    // The child's style was cleared again and the top window never had it, so the climb ends with
    // null and nothing is posted.
    EXPECT_EQ(platform::DeliverDroppedFiles(child_, POINT{130, 90}, {u"D:\\a.txt"}), nullptr);
    driver_.RunUntilIdle();
    EXPECT_TRUE(DropsIn(childLog_).empty());
    EXPECT_TRUE(DropsIn(topLog_).empty());
}

TEST_F(DropTest, ADisabledWindowRefusesDrops) {
    DragAcceptFiles(top_, TRUE);
    // The accept style stays set; being disabled is enough to be passed over.
    EnableWindow(top_, FALSE);
    EXPECT_EQ(platform::DeliverDroppedFiles(top_, POINT{130, 90}, {u"D:\\a.txt"}), nullptr);
}

TEST_F(DropTest, NamesAreReadAsTheShellHandsThemOut) {
    DragAcceptFiles(child_, TRUE);
    // Blanks, quotes and a semicolon would split a name in a textual list; here they must come
    // back unchanged.
    const std::u16string withBlanks = u"D:\\my files\\report \"final\"; v2.doc";
    ASSERT_EQ(platform::DeliverDroppedFiles(child_, POINT{130, 90}, {u"D:\\a.txt", withBlanks}), child_);
    driver_.RunUntilIdle();
    const std::vector<HDROP> drops = DropsIn(childLog_);
    ASSERT_EQ(drops.size(), 1u);
    HDROP drop = drops[0];

    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), withBlanks.size());
    WCHAR buffer[261] = {};
    EXPECT_EQ(DragQueryFileW(drop, 1, buffer, 261), withBlanks.size());
    EXPECT_EQ(std::u16string(buffer), withBlanks);
    // A short buffer takes what fits, terminated.
    WCHAR shortBuffer[4] = {u'x', u'x', u'x', u'x'};
    // Four places hold three characters and the terminator.
    EXPECT_EQ(DragQueryFileW(drop, 0, shortBuffer, 4), 3u);
    EXPECT_EQ(std::u16string(shortBuffer), u"D:\\");
    // With two files the last valid index is 1.
    EXPECT_EQ(DragQueryFileW(drop, 2, buffer, 261), 0u);

    DragFinish(drop);
    // The handle is gone: nothing is read through it, and a second finish is harmless.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 0u);
    DragFinish(drop);
}

} // namespace
