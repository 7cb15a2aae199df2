/*
 * Exercises a folder through its setters, copy, comparison, size overloads and visitor call. The
 * comparison test changes one field at a time in a copy and reads the captured trace to see which
 * check reported it. Base class calls are written out with CPyxItem:: where a folder's own member
 * would hide them.
 */
#include "tessaro/items/folder.h"

#include "tessaro/items/notes_item.h"
#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

namespace tvnItem {
namespace {

// The two groups share one word: 0xFFFFFFFF through SetcSync leaves only 0xF000000, and through
// SetcFlag only 0xF0, so each setter must mask its input.
TEST(CFolderTest, GroupSettersTouchOnlyTheirGroup) {
    CFolder folder;
    folder.SetcFlag(0x30);
    folder.SetcSync(0xFFFFFFFF);
    EXPECT_EQ(folder.GetcSyncProps(), 0xF000030u);
    folder.SetcFlag(0xFFFFFFFF);
    EXPECT_EQ(folder.GetcSyncProps(), 0xF0000F0u);

    folder.SetcSyncProps(0x1234567);
    EXPECT_EQ(folder.GetcSyncProps(), 0x1234567u);
    EXPECT_EQ(folder.GetcSync(), 0x1000000u);
    EXPECT_EQ(folder.GetcFlag(), 0x60u);
}

TEST(CFolderTest, CopyComparesEqualAndEachChangedFieldIsTraced) {
    CFolder original;
    original.SetDefaultValue(3, false);
    EXPECT_EQ(original.GetcSyncProps(), 3u);
    EXPECT_EQ(original.cSubFolders, 3);
    EXPECT_EQ(original.GetcSize(), 3u);
    EXPECT_EQ(original.cNbSubItems, 3);
    EXPECT_EQ(original.cItemType, kKindMail);
    CFolder copy(original);
    EXPECT_TRUE(copy.isAllTheSame(&original));

    // The 0x10003 row differs from the sample value 3 in a bit outside both groups. The last row
    // changes the base size only, so cNom still matches.
    const struct {
        const char* traced;
        void (*change)(CFolder&);
    } changes[] = {
        {"this->cNom!=p->cNom", [](CFolder& f) { f.SetcNom(u"foldername_3"); }},
        {"p->cSyncProps != this->cSyncProps", [](CFolder& f) { f.SetcSyncProps(0x10003); }},
        {"p->cItemType != this->cItemType", [](CFolder& f) { f.SetcItemType(kKindContact); }},
        {"p->cSubFolders != this->cSubFolders", [](CFolder& f) { f.SetcSubFolders(0); }},
        {"this->cSize != p->cSize", [](CFolder& f) { f.SetcSize(20); }},
        {"this->cNbSubItems != p->cNbSubItems", [](CFolder& f) { f.SetcNbSubItems(0); }},
        {"<FolderName_3>==<FolderName_3>", [](CFolder& f) { f.CPyxItem::SetcSize(10); }},
    };
    for (const auto& change : changes) {
        CFolder changed = original;
        change.change(changed);
        // Capturing starts after the change, so the text searched comes from the comparison and
        // not from the setter.
        TraceCapture capture;
        EXPECT_FALSE(changed.isAllTheSame(&original)) << change.traced;
        EXPECT_NE(capture.Text().find(change.traced), std::string::npos) << change.traced;
    }
    // The cast picks the overload that takes any item, where a note must compare as different.
    const CNotesItem note;
    EXPECT_FALSE(original.isAllTheSame(static_cast<const ISynchronizableItem*>(&note)));
}

TEST(CFolderTest, OwnSizeStandsBesideTheBaseSize) {
    CFolder folder;
    folder.CPyxItem::SetcSize(10);
    folder.SetcSize(20);
    std::uint64_t size = 0;
    folder.GetcSize(size);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(folder.CPyxItem::GetcSize(), 10u);
}

// Distinct results show which visit method ran; a note ends in VisitItem.
struct RecordingVisitor : IItemVisitor {
    int VisitFolder(CFolder*) override { return 1; }
    int VisitContact(CContactItem*) override { return 2; }
    int VisitItem(CPyxItem*) override { return 3; }
};

TEST(CFolderTest, VisitorAndIdentityText) {
    CFolder folder;
    RecordingVisitor visitor;
    EXPECT_EQ(folder.AcceptVisitor(visitor), 1);
    CNotesItem note;
    EXPECT_EQ(note.AcceptVisitor(visitor), 3);
    folder.SetcNom(u"Inbox");
    folder.SetcId(u"7");
    folder.SetcIdParent(u"1");
    std::u16string text;
    folder.GetIdentityText(text);
    EXPECT_EQ(text, u"Folder's name = \"Inbox\" - Id=\"7\" - IdParent=\"1\"");
}

} // namespace
} // namespace tvnItem
