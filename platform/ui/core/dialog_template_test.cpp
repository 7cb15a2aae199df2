/*
 * Checks the template parser from both sides: what a good text becomes, and which message a broken
 * one gives. The first two tests go through LoadDialogTemplate and need the repository's resource
 * folder set up first. The others pass literal texts to ParseDialogTemplate or call the style
 * parser directly. The tables of broken texts compare the whole message, so a change of wording or
 * of line counting shows up here.
 */
#include "platform/ui/core/dialog_template.h"

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/resource_text.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window_types.h"
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

namespace {

using platform::ParseDialogTemplate;

TEST(DialogTemplateTest, TheSampleLoadsWithItsControlsInOrder) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    const auto dialog = platform::LoadDialogTemplate(platform::testing::SampleDialogId);
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->width, 186);
    EXPECT_EQ(dialog->caption, u"Sample dialog");
    EXPECT_EQ(dialog->style, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(dialog->fontFace, u"MS Shell Dlg");
    // Asserted, not expected, because the lines below index into the list.
    ASSERT_EQ(dialog->controls.size(), 7u);

    const platform::DialogControl& option = dialog->controls[2];
    EXPECT_EQ(option.id, 1002);
    EXPECT_EQ(option.className, u"Button");
    EXPECT_EQ(option.text, u"Remember \"me\"");
    EXPECT_EQ(option.style, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX | WS_TABSTOP);
    // Parsing starts a control with WS_VISIBLE, so its absence here shows that the sample's NOT:
    // took effect.
    EXPECT_EQ(dialog->controls[4].style, WS_CHILD | BS_PUSHBUTTON);
    EXPECT_EQ(dialog->controls.back().id, IDCANCEL);
}

TEST(DialogTemplateTest, MissingTemplatesAreReported) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    EXPECT_FALSE(platform::LoadDialogTemplate(99999).has_value());
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST(DialogTemplateTest, TextsKeepEscapesAndUnicode) {
    std::string error;
    const auto dialog = ParseDialogTemplate(
        "DIALOG 5 0 0 10 10\nCAPTION \"Caf\xC3\xA9 \\u00e9\\t\\\\ \xF0\x9F\x98\x80\"\n", error);
    ASSERT_TRUE(dialog.has_value()) << error;
    EXPECT_EQ(dialog->caption, u"Café é\t\\ \U0001F600");
}

TEST(DialogTemplateTest, BrokenTemplatesAreRefusedWithTheirLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"", "the template does not start with DIALOG"},
        {"CAPTION \"x\"\nDIALOG 1 0 0 1 1", "the template does not start with DIALOG"},
        {"DIALOG 1 0 0 1", "line 1: missing a value"},
        {"DIALOG 1 0 0 1 1 9", "line 1: too many values"},
        {"DIALOG 1 0 0 1 x", "line 1: not a number: x"},
        {"DIALOG 1 0 0 1 1\nCAPTION \"open", "line 2: bad text"},
        {"DIALOG 1 0 0 1 1\nCAPTION \"\\q\"", "line 2: bad text"},
        {"DIALOG 1 0 0 1 1\nSTYLE WS_NOSUCH", "line 2: not a style: WS_NOSUCH"},
        {"DIALOG 1 0 0 1 1\n# comment\nWIDGET 1", "line 3: unknown statement WIDGET"},
        {"DIALOG 1 0 0 1 1\nCONTROL 1 Button \"OK\" 0 0 1 1 0", "line 2: expected a quoted text"},
        {"DIALOG 1 0 0 1 1\nDIALOG 2 0 0 1 1", "line 2: a second DIALOG"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseDialogTemplate(c.text, error).has_value()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(DialogTemplateTest, NumbersAndTextsOutsideTheirRangeAreRefused) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The numbers go from one above the int range, 2147483648, to one that fills 64 bits. Each is
    // quoted back in the message as it was written.
    const Case cases[] = {
        // Would wrap to id 101 and load in place of the real one.
        {"DIALOG 4294967397 0 0 1 1", "line 1: not a number: 4294967397"},
        {"DIALOG 1 0 0 2147483648 1", "line 1: not a number: 2147483648"},
        {"DIALOG 1 0 0 1 -9223372036854775808", "line 1: not a number: -9223372036854775808"},
        {"DIALOG 1 0 0 1 0xFFFFFFFFFFFFFFFF", "line 1: not a number: 0xFFFFFFFFFFFFFFFF"},
        // Not UTF-8: beyond the last code point, and a lead byte no sequence has.
        {"DIALOG 1 0 0 1 1\nCAPTION \"\xF7\xBF\xBF\xBF\"", "line 2: bad text"},
        {"DIALOG 1 0 0 1 1\nCAPTION \"\xFF\x80\x80\x80\"", "line 2: bad text"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseDialogTemplate(c.text, error).has_value()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // The two ends of the int range themselves must still be accepted.
    std::string error;
    const auto dialog = ParseDialogTemplate("DIALOG 1 -2147483648 2147483647 1 1", error);
    ASSERT_TRUE(dialog.has_value()) << error;
    // Written as a difference because 2147483648 alone does not fit an int, so its negation would
    // have a wider type.
    EXPECT_EQ(dialog->x, -2147483647 - 1);
    EXPECT_EQ(dialog->y, 2147483647);
}

} // namespace

TEST(DialogTemplateTest, StyleNamesAddedLaterAreKnownButCannotRedefineOnes) {
    // Has to come before AddStyleNames, while the name is still unknown.
    EXPECT_FALSE(platform::ParseStyleExpression("XX_TESTSTYLE"));
    platform::AddStyleNames({{"XX_TESTSTYLE", 0x40}, {"WS_CHILD", 0x1}});
    // Had the added entry won, WS_CHILD would give 0x1 here instead of its own value.
    EXPECT_EQ(platform::ParseStyleExpression("XX_TESTSTYLE|WS_CHILD"), 0x40u | WS_CHILD);
    // The second argument is the starting value: 0x41 without 0x40 leaves 0x1.
    EXPECT_EQ(platform::ParseStyleExpression("NOT:XX_TESTSTYLE", 0x41), 0x1u);
}
