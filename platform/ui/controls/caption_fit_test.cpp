#include "platform/ui/controls/caption_fit.h"

#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/dialog_template.h"
#include "platform/ui/core/window.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::testing {
namespace {

using CaptionFitTest = ControlFixture;

// Fixed metrics: six pixels a character, 13-pixel lines, 6 by 13 base units,
// so four dialog units across hold one character and eight down one line.
TEST_F(CaptionFitTest, ListsEveryCaptionItsControlCutsWithTheSizeItNeeds) {
    struct Case {
        const char* control; // a CONTROL statement with id 1
        bool clipped;
        SIZE needed;
        SIZE available;
        int linesNeeded;
        int linesAvailable;
    };
    const Case cases[] = {
        {R"(CONTROL 1 "Static" "Forward" 0 0 28 8 SS_LEFT)", false, {42, 13}, {42, 13}, 1, 1},
        {R"(CONTROL 1 "Static" "Forward" 0 0 24 8 SS_LEFT)", true, {42, 13}, {36, 13}, 1, 1},
        // Wrapped labels: three lines in a place for two.
        {R"(CONTROL 1 "Static" "one two six" 0 0 12 16 SS_LEFT)", true, {18, 39}, {18, 26}, 3, 2},
        {R"(CONTROL 1 "Static" "one two six" 0 0 12 24 SS_LEFT)", false, {18, 39}, {18, 39}, 3, 3},
        // A word wider than its line is cut even where lines are left.
        {R"(CONTROL 1 "Static" "Wednesday" 0 0 24 32 SS_CENTER)", true, {54, 13}, {36, 52}, 1, 4},
        // A label that does not wrap is measured across only.
        {R"(CONTROL 1 "Static" "Name" 0 0 40 6 SS_LEFTNOWORDWRAP)", false, {}, {}, 1, 1},
        {R"(CONTROL 1 "Static" "Surname" 0 0 24 6 SS_LEFTNOWORDWRAP)", true, {42, 13}, {36, 9}, 1, 1},
        // A wrapping label must hold each of its lines whole.
        {R"(CONTROL 1 "Static" "one two" 0 0 12 15 SS_LEFT)", true, {18, 26}, {18, 24}, 2, 1},
        // A push button's edges take three pixels a side; the ampersand takes no room.
        {R"(CONTROL 1 "Button" "&Open" 0 0 16 14 BS_PUSHBUTTON)", true, {24, 13}, {18, 16}, 1, 1},
        {R"(CONTROL 1 "Button" "&Open" 0 0 20 14 BS_PUSHBUTTON)", false, {24, 13}, {24, 16}, 1, 1},
        // The mark and its gap come off a check box's or a radio button's place.
        {R"(CONTROL 1 "Button" "Duration" 0 0 40 10 BS_AUTOCHECKBOX)", true, {48, 13}, {43, 16}, 1, 1},
        {R"(CONTROL 1 "Button" "Duration" 0 0 44 10 BS_AUTORADIOBUTTON)", false, {48, 13}, {49, 16}, 1, 1},
        // A group box keeps eight pixels clear at each side of its caption.
        {R"(CONTROL 1 "Button" "Example" 0 0 36 20 BS_GROUPBOX)", true, {42, 13}, {38, 13}, 1, 1},
        // Controls that draw no caption of their own are left alone.
        {R"(CONTROL 1 "Button" "Example" 0 0 4 8 BS_OWNERDRAW)", false, {}, {}, 1, 1},
        {R"(CONTROL 1 "Edit" "Example" 0 0 4 8 ES_AUTOHSCROLL)", false, {}, {}, 1, 1},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.control);
        const std::string content =
            std::string("DIALOG 903 0 0 100 60\nSTYLE WS_POPUP\nFONT 8 \"MS Shell Dlg\"\n") +
            example.control + "\n";
        std::string error;
        const auto parsed = ParseDialogTemplate(content, error);
        ASSERT_TRUE(parsed) << error;
        HWND dialog = CreateDialogFromTemplate(*parsed, parent, nullptr, 0);
        ASSERT_NE(dialog, nullptr);
        const std::vector<ClippedCaption> clipped = ClippedCaptionsOf(dialog);
        DestroyWindow(dialog);
        if (!example.clipped) {
            EXPECT_TRUE(clipped.empty());
            continue;
        }
        ASSERT_EQ(clipped.size(), 1u);
        EXPECT_EQ(clipped[0].controlId, 1);
        EXPECT_EQ(clipped[0].needed.cx, example.needed.cx);
        EXPECT_EQ(clipped[0].needed.cy, example.needed.cy);
        EXPECT_EQ(clipped[0].available.cx, example.available.cx);
        EXPECT_EQ(clipped[0].available.cy, example.available.cy);
        EXPECT_EQ(clipped[0].linesNeeded, example.linesNeeded);
        EXPECT_EQ(clipped[0].linesAvailable, example.linesAvailable);
    }
}

} // namespace
} // namespace platform::testing
