/*
 * Checks what CMAPIDBv2 answers without a logon: the kinds of message and container classes, and
 * the replies of a closed source. Expected kinds and codes are written as plain numbers, so a
 * changed constant shows up as a failure. No test calls Open.
 */
#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include <gtest/gtest.h>

namespace {

using tvnDB::CMAPIDBv2;

TEST(MapiDbTest, MessageClassesGiveTheirKinds) {
    const struct {
        const char* messageClass;
        int result;
        int kind;
    } cases[] = {
        {"IPM.Note", 0, 2},
        {"IPM.Note.SMIME", 0, 2},
        {"REPORT.IPM.Note.NDR", 0, 2},
        {"IPM.Schedule.Meeting.Request", 0, 64},
        {"IPM.Appointment", 0, 64},
        {"IPM.Contact", 0, 4},
        {"IPM.StickyNote", 0, 32},
        {"IPM.Task", 0, 128},
        {"IPM.TaskRequest", 0, 128},
        {"IPM.DistList", 0, 2048},
        {"IPM.Post", 0, 0x4000},
        {"IPM.Activity", 0, 2},
        {"IPM", 0, 2},
        // Plain, case-sensitive substring tests.
        {"ipm.note", 0x10011, 0},
        {"Report.Other", 0x10011, 0},
        {"", 0x10011, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messageClass);
        // Starts at a value that is no kind, so the expected 0 proves that AnalyzeType wrote it.
        int kind = -1;
        EXPECT_EQ(CMAPIDBv2::AnalyzeType(std::string(c.messageClass), &kind), c.result);
        EXPECT_EQ(kind, c.kind);
        // Widening character by character is enough because the class texts are plain ASCII.
        std::u16string wide(c.messageClass, c.messageClass + std::char_traits<char>::length(c.messageClass));
        kind = -1;
        EXPECT_EQ(CMAPIDBv2::AnalyzeType(wide, &kind), c.result);
        EXPECT_EQ(kind, c.kind);
    }
    EXPECT_EQ(CMAPIDBv2::AnalyzeType(std::string("IPM.Note"), nullptr), 0x10011);
}

// Container classes match as a whole, unlike message classes: "IPF.Contact.Extra" falls back to
// mail, while "IPM.TaskRequest" above is still a task.
TEST(MapiDbTest, ContainerClassesGiveFolderKinds) {
    const struct {
        const char16_t* className;
        int kind;
    } cases[] = {
        {u"", 2},          {u"IPF.Note", 2},        {u"IPF.Journal", 2},
        {u"IPF.Contact", 4}, {u"IPF.StickyNote", 32}, {u"IPF.Appointment", 64},
        {u"IPF.Task", 128}, {u"ipf.contact", 2},    {u"IPF.Contact.Extra", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMAPIDBv2::GetFolderTypeByClassName(c.className), c.kind);
}

TEST(MapiDbTest, ClosedSourceAnswersItsFixedSlots) {
    CMAPIDBv2 source;
    // Bit 0x1 lies outside the supported kinds, so 0x49FF shows that the mask is added to, not
    // replaced.
    DWORD mask = 0x1;
    EXPECT_EQ(source.GetSupportMask(mask), 0);
    EXPECT_EQ(mask, 0x49FFu);
    EXPECT_FALSE(source.isUnicode());
    EXPECT_EQ(source.GetType(), 0);
    // The bare code, without the PC source bit that Open would add.
    EXPECT_EQ(source.Close(), 0x10009);
    tvnDB::ItemList list;
    EXPECT_EQ(source.GetItemList(list, u"", 1, 2), 0x10009);
    std::u16string id;
    EXPECT_EQ(source.GetDefaultFolder(id, 1), 0x10009);
}

} // namespace
