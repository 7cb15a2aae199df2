// The size estimate of the Outlook source on the stand-in profile.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "platform/mapi/mapi_tags.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"
#include "tessaro/items/folder.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using namespace tvnDB;
using tvnDB::outlook_test::OutlookTestProfile;
using SF = platform::mapi::StandardFolder;
using Bytes = platform::mapi::EntryIdBytes;

class SizeEstimateTest : public testing::Test {
protected:
    // An EXPECT, because the ASSERT macros return from the function and can't be used in a
    // constructor.
    SizeEstimateTest() { EXPECT_EQ(source.Open(0, u""), 0); }

    Bytes AddMail(const Bytes& folder, std::size_t bodyLength) {
        return profile.Builder().AddMessage(
            folder, "IPM.Note",
            {platform::mapi::TextProperty(PR_BODY_W, std::u16string(bodyLength, u'x'))});
    }

    // Reads the same property that the estimate reads, so the expected sums follow the sizes the
    // profile really gives and no test depends on fixed byte counts.
    std::uint64_t SizeOf(const Bytes& message) const {
        const auto size = profile.Builder().Get(message, PR_MESSAGE_SIZE);
        const auto* value = std::get_if<LONG>(&size);
        return value != nullptr && *value > 0 ? static_cast<std::uint64_t>(*value) : 0;
    }

    // Builds a selection of folder items that hold nothing but an id. The items are allocated here
    // and go back through FreeList, and an error from the source fails the test.
    std::uint32_t Estimate(const std::vector<Bytes>& folders, std::uint32_t kinds) {
        ItemList selection;
        for (const Bytes& id : folders) {
            auto* folder = new tvnItem::CFolder();
            folder->SetcId(OutlookTestProfile::Text(id));
            selection.push_back(folder);
        }
        std::uint32_t size = 0;
        EXPECT_EQ(source.GetEstimatedStoreSize(size, selection, kinds), 0);
        source.FreeList(selection);
        return size;
    }

    // Declared before the source, so the profile exists when the source is opened and outlives it
    // when the fixture is destroyed.
    OutlookTestProfile profile;
    CMAPIDBv2 source;
};

// The inbox is the parent of Later and is therefore measured first, which brings the count to 1500
// before Later is sampled.
TEST_F(SizeEstimateTest, AfterManyMessagesOnlyASampleIsOpenedAndTheRestEstimated) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    const Bytes later = profile.Builder().AddFolder(inbox, u"Later");
    std::uint64_t first = 0;
    for (int i = 0; i < 1500; ++i)
        first += SizeOf(AddMail(inbox, 10));
    // 30 messages counted after 1500 others: runs of nine opened, one skipped.
    // The skipped ones are large, so opening them would show.
    std::uint64_t opened = 0;
    std::vector<Bytes> messages;
    for (int i = 0; i < 30; ++i) {
        // Messages 9, 19 and 29 are the large ones and fall on the skipped places, leaving 27
        // opened and 3 skipped.
        const Bytes message = AddMail(later, i % 10 == 9 ? 5000 : 20);
        if (i % 10 != 9)
            opened += SizeOf(message);
    }
    // Repeats the extrapolation in floating point and cuts off the fraction, so the sums can be
    // compared exactly.
    const std::uint64_t estimated = opened + static_cast<std::uint64_t>(
                                                 static_cast<double>(opened) / 27.0 * 3.0);
    EXPECT_EQ(Estimate({inbox, later}, tvnItem::kKindMail), first + estimated);
    // Alone, the folder is counted first and opened whole.
    std::uint64_t whole = 0;
    for (const Bytes& message : profile.Builder().Messages(later))
        whole += SizeOf(message);
    EXPECT_EQ(Estimate({later}, tvnItem::kKindMail), whole);
}

// A mail adds nothing when calendar items are asked for, and an empty selection gives 0 without an
// error.
TEST_F(SizeEstimateTest, NothingOfTheAskedKindsAddsNothing) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    AddMail(inbox, 100);
    EXPECT_EQ(Estimate({inbox}, tvnItem::kKindCalendar), 0u);
    EXPECT_EQ(Estimate({}, tvnItem::kKindMail), 0u);
}

// The folder is in the selection and holds a mail, so only the exclusion of the public store can
// make the answer 0.
TEST_F(SizeEstimateTest, PublicFoldersAreNotMeasured) {
    const Bytes shared =
        profile.Builder().AddFolder(profile.Folder(profile.Public(), SF::IpmSubtree), u"Shared");
    AddMail(shared, 100);
    EXPECT_EQ(Estimate({shared}, tvnItem::kKindMail), 0u);
}

// The mail alone is expected without its attachment's bytes, and both kinds together give them
// back.
TEST_F(SizeEstimateTest, AttachmentsCountApartAndOnlyWhenAsked) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    const Bytes mail = AddMail(inbox, 100);
    profile.Builder().AddAttachment(
        mail, {platform::mapi::TextProperty(PR_ATTACH_LONG_FILENAME_W, u"a.bin")},
        std::string(1000, 'a'));
    const std::uint64_t size = SizeOf(mail);
    const auto attachments = profile.Builder().Attachments(mail);
    ASSERT_EQ(attachments.size(), 1u);
    std::uint64_t attached = 0;
    for (const auto& property : profile.Builder().AttachmentProperties(mail, attachments.front())) {
        if (property.tag == PR_ATTACH_SIZE)
            attached = static_cast<std::uint64_t>(std::get<LONG>(property.data));
    }
    // With an attachment size of 0 both estimates would agree and the test would prove nothing.
    ASSERT_GT(attached, 0u);
    const std::uint64_t without = size > attached ? size - attached : 0;
    EXPECT_EQ(Estimate({inbox}, tvnItem::kKindMail), without);
    EXPECT_EQ(Estimate({inbox}, tvnItem::kKindMail | tvnItem::kKindAttachment), without + attached);
}

// The window procedure has no parameter for the source, so it finds it here; null makes it leave
// the message to the default handling.
CMAPIDBv2* sizeTestClosedByWindow = nullptr;

LRESULT SizeTestClosingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER && sizeTestClosedByWindow != nullptr) {
        sizeTestClosedByWindow->Close();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The posted message stays queued until the estimate first pumps, so the source closes in the
// middle of the measurement and not before it.
TEST_F(SizeEstimateTest, ASourceClosedWhileTheWindowsAnswerGivesNoSize) {
    const Bytes inbox = profile.Folder(profile.Personal(), SF::Inbox);
    for (int i = 0; i < 30; ++i)
        AddMail(inbox, 100);
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = SizeTestClosingProcedure;
    description.lpszClassName = u"SizeTestClosingWindow";
    RegisterClassExW(&description);
    HWND window = CreateWindowExW(0, u"SizeTestClosingWindow", u"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    sizeTestClosedByWindow = &source;
    // The estimate lets the windows answer between rows: one of them closes the source.
    ASSERT_TRUE(PostMessageW(window, WM_USER, 0, 0));
    ItemList selection;
    auto* folder = new tvnItem::CFolder();
    folder->SetcId(OutlookTestProfile::Text(inbox));
    selection.push_back(folder);
    std::uint32_t size = 0;
    EXPECT_EQ(source.GetEstimatedStoreSize(size, selection, tvnItem::kKindMail), kNotOpen);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(source.isOpen());
    source.FreeList(selection);
    // Cleared before the window goes, so the procedure can't reach a source that ends with this
    // test.
    sizeTestClosedByWindow = nullptr;
    DestroyWindow(window);
    MSG message;
    // Empties the thread's queue so that no leftover message reaches a later test.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

} // namespace
