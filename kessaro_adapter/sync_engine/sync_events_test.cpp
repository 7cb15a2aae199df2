/*
 * Checks the exact XML of the sync and online events, the two factories and the file size that
 * item events look up. The first two tests compare events with literal strings, so a change in
 * child order or in a type name fails them. The last one builds a small disk tree, registers a DAO
 * lookup over it and removes that lookup again, because the slot is shared by the whole process
 * and the expected strings of the other tests contain no "dataSize".
 */
#include "kessaro_adapter/sync_engine/sync_events.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"

namespace tvn::engine {
namespace {

using events::testing::xmlOf;

TEST(SyncEvents, EveryEventWritesItsTypeAndItsChildren) {
    // The item rows cover the edges of the status table: 3 and 5 lie inside it, while 14 is one
    // past the end and -1 is below it, so both read "UNKNOWN". "nocolon" takes the path where the
    // id has no item part. The accented file name shows UTF-16 going in and UTF-8 bytes coming
    // out.
    const struct {
        std::shared_ptr<events::IEvent> event;
        std::string xml;
    } cases[] = {
        {std::make_shared<PreSyncBeginEvent>(), "<event type=\"presync_begin\" />"},
        {std::make_shared<PreSyncInfoEvent>(7), "<event type=\"presync_info\"><count>7</count></event>"},
        {std::make_shared<SyncEndEvent>(0), "<event type=\"sync_end\"><status>COMPLETE</status></event>"},
        {std::make_shared<SyncEndEvent>(1), "<event type=\"sync_end\"><status>INTERRUPTED</status></event>"},
        {std::make_shared<SyncEndEvent>(2), "<event type=\"sync_end\"><status>UNKNOWN</status></event>"},
        {std::make_shared<SyncItemEvent>("HPFS:C:/A/", 3, "C:/a"),
         "<event type=\"sync_item\"><id>HPFS:C:/A/</id><status>BACKEDUP</status><uri>C:/a</uri></event>"},
        {std::make_shared<SyncItemEvent>("HPFS:C:/A/", 5, "C:/a", "SPFS:C:/A/"),
         "<event type=\"sync_item\"><id>HPFS:C:/A/</id><deviceId>SPFS:C:/A/</deviceId>"
         "<status>UPDATED</status><uri>C:/a</uri></event>"},
        {std::make_shared<SyncItemEvent>("nocolon", 14, "u"),
         "<event type=\"sync_item\"><id>nocolon</id><status>UNKNOWN</status><uri>u</uri></event>"},
        {std::make_shared<SyncItemEvent>("x:y", -1, "u"),
         "<event type=\"sync_item\"><id>x:y</id><status>UNKNOWN</status><uri>u</uri></event>"},
        {std::make_shared<online::NubiloEndEvent>(1),
         "<event type=\"online_backup_end\"><status>1</status></event>"},
        {std::make_shared<online::NubiloInfoEvent>(50, 1, 2, 3, 4, u"\u00e9t\u00e9.txt"),
         "<event type=\"online_backup_info\"><percent>50</percent><bytesCompleted>1</bytesCompleted>"
         "<bytesToTransfer>2</bytesToTransfer><usedOnlineSpace>3</usedOnlineSpace>"
         "<totalOnlineSpace>4</totalOnlineSpace><fileName>\xc3\xa9t\xc3\xa9.txt</fileName></event>"},
        {std::make_shared<online::OnlineErrorEvent>("online backup error", 3),
         "<event type=\"online_backup_error\"><error type=\"online backup error\"><code>3</code>"
         "</error></event>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xmlOf(*c.event), c.xml);

    // Kept out of the table because the path is set through a setter after construction.
    online::NubiloFileFailedEvent failed(5);
    failed.setFilePath(u"C:/a b");
    EXPECT_EQ(xmlOf(failed), "<event type=\"online_backup_error\"><error type=\"filefailed\">"
                             "<code>5</code><filefailed><filepath>C:/a b</filepath></filefailed>"
                             "</error></event>");
}

TEST(SyncEventFactories, BothVocabulariesAndTheInterruptedFlag) {
    sync::SyncEventFactory plain;
    online::NubiloEventFactory online;
    const struct {
        // A reference, so the calls in the loop act on one and the same factory and the
        // interrupted flag carries over from one check to the next.
        engine::ISyncEventFactory& factory;
        std::vector<std::string> types;
        std::string complete, interrupted;
    } cases[] = {
        {plain,
         {"presync_begin", "presync_info", "presync_end", "sync_begin", "sync_end", "sync_item"},
         "<event type=\"sync_end\"><status>COMPLETE</status></event>",
         "<event type=\"sync_end\"><status>INTERRUPTED</status></event>"},
        {online,
         {"online_pre_sync_begin", "online_pre_sync_info", "online_pre_sync_end",
          "online_backup_begin", "online_backup_end", "online_backup_item_event"},
         "<event type=\"online_backup_end\"><status>0</status></event>",
         "<event type=\"online_backup_end\"><status>1</status></event>"},
    };
    for (const auto& c : cases) {
        ISyncEventFactory& f = c.factory;
        // The order here must match the "types" lists above; index 3, used again below for the
        // begin action, is the sync begin event.
        const std::vector<std::string> types = {
            f.createPreSyncBeginEvent()->getType(), f.createPreSyncInfoEvent(1)->getType(),
            f.createPreSyncEndEvent()->getType(),   f.createSyncBeginEvent()->getType(),
            f.createSyncEndEvent()->getType(),      f.createSyncItemEvent("a:b", 1, "u")->getType()};
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(f.createSyncBeginAction({})->getEvent()->getType(), c.types[3]);
        // Has to come before setInterrupted(), since the action's event takes its status from the
        // flag at creation.
        EXPECT_EQ(xmlOf(*f.createSyncEndAction({})->getEvent()), c.complete);
        f.setInterrupted();
        EXPECT_EQ(xmlOf(*f.createSyncEndEvent()), c.interrupted);
        // Clearing must bring the end event back to exactly the complete form, as it would for the
        // next run on the same factory.
        f.clearInterrupted();
        EXPECT_EQ(xmlOf(*f.createSyncEndEvent()), c.complete);
    }
}

// The size is read through the registered lookup when the event is written, for files only.
TEST(SyncItemEvent, DataSizeOfAFileItsDaoKnows) {
    dao::testing::DiskTree disk;
    // Five bytes of content, which is where the expected "dataSize" of 5 comes from.
    disk.file("data/a.txt", "12345");
    auto host = std::make_shared<diskfiledao::HostFileDao>(
        u"HPFS", dao::testing::DiskTree::rule({u"D:/data"}, {}), false, false);
    dao::testing::DiskTree::walk(*host);
    // The lambda captures the local host by reference, so it must be unregistered before this test
    // returns.
    setDaoLookup([&](const std::u16string& id) -> std::shared_ptr<filedao::IFileDao> {
        return id == u"HPFS" ? host : nullptr;
    });
    // The id is in upper case with a closing slash while the uri keeps the spelling on disk; the
    // size is found through the id alone.
    EXPECT_EQ(xmlOf(SyncItemEvent("HPFS:D:/DATA/A.TXT/", 3, "D:/data/a.txt")),
              "<event type=\"sync_item\"><id>HPFS:D:/DATA/A.TXT/</id><status>BACKEDUP</status>"
              "<uri>D:/data/a.txt</uri><dataSize>5</dataSize></event>");
    // A folder, an unknown item and an unknown DAO: no size.
    for (const char* id : {"HPFS:D:/DATA/", "HPFS:D:/DATA/NONE/", "OTHER:D:/DATA/A.TXT/"})
        EXPECT_EQ(xmlOf(SyncItemEvent(id, 1, "u")).find("dataSize"), std::string::npos) << id;
    // Removes the lookup while host is still alive. The id that gave 5 above now yields no size,
    // which shows that the lookup is consulted at each writing.
    setDaoLookup(nullptr);
    EXPECT_EQ(xmlOf(SyncItemEvent("HPFS:D:/DATA/A.TXT/", 3, "u")).find("dataSize"),
              std::string::npos);
}

} // namespace
} // namespace tvn::engine
