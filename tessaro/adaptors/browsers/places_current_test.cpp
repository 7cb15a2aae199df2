/*
 * Runs the Places source against a copy of a database written by Firefox ESR, covering reading,
 * inserting, updating, moving and removing. Changes go through the fixture's source and are
 * checked either by SQL on the file or by a second source that reads the tree afresh. After each
 * test the fixture closes the source if needed, then checks the file's integrity and looks for
 * bookmarks without a parent row. Row ids, counts and positions in the expectations depend on the
 * content of the copied database.
 */
#include "tessaro/adaptors/browsers/places_db.h"

#include "tessaro/adaptors/browsers/places_url.h"
#include "tessaro/adaptors/browsers/test_support/places_profile.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/folder.h"

#include <gtest/gtest.h>

#include <regex>

namespace tvnDB {
namespace {

using places_test::PlacesProfile;
using tvnItem::CBookMarkItem;
using tvnItem::CFolder;

// The database Firefox ESR wrote, in a profile of a temporary home.
class CurrentPlaces : public ::testing::Test {
protected:
    // The database has to be in the profile before Open looks for it. The schema check makes sure
    // that the tests exercise the current table layout.
    void SetUp() override {
        profile_.CopyFirefoxEsrDatabase();
        ASSERT_EQ(source_.Open(0, u""), 0);
        ASSERT_EQ(source_.GetSchema(), PlacesSchema::Current);
    }
    void TearDown() override {
        // A test may already have closed the source to inspect the file. Otherwise it is closed
        // here, so the checks below see what it finally left behind.
        if (source_.isOpen()) {
            EXPECT_EQ(source_.Close(), 0);
        }
        EXPECT_EQ(profile_.Value("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Orphans(), "0");
    }

    // Counts rows whose parent id matches no row. Parent 0 is left out because the top row has no
    // parent row to find.
    std::string Orphans() {
        return profile_.Value("SELECT COUNT (*) FROM moz_bookmarks b WHERE parent <> 0 AND NOT "
                              "EXISTS (SELECT 1 FROM moz_bookmarks p WHERE p.id = b.parent)");
    }
    // Reads every item of the tree again through a source of its own.
    std::map<std::u16string, ISynchronizableItem*> ReadAgain(ItemList& list) {
        CFirefoxDBv3 reader;
        EXPECT_EQ(reader.Open(0, u""), 0);
        EXPECT_EQ(reader.GetItemList(list, u"ALL", kDetailFull, 0x408), 0);
        std::map<std::u16string, ISynchronizableItem*> byId;
        for (ISynchronizableItem* item : list)
            byId[item->GetcId()] = item;
        return byId;
    }

    PlacesProfile profile_;
    CFirefoxDBv3 source_;
};

// An expected item. Its id is "FF3_" followed by the row id in moz_bookmarks, so FF3_20 is row 20.
// A null url selects the folder checks.
struct PolicyItem {
    const char16_t* id;
    const char16_t* parent;
    const char16_t* name;
    const char16_t* url; // none for a folder
    std::int64_t date;   // seconds; -1 for a folder
};

TEST_F(CurrentPlaces, EveryPolicyBookmarkAndFolderReadsWithTitleUrlAndDate) {
    const PolicyItem expected[] = {
        {u"FF3_7", u"FF3_3", u"Essen & Trinken", nullptr, -1},
        {u"FF3_14", u"FF3_2", u"旅行", nullptr, -1},
        {u"FF3_17", u"FF3_2", u"Standards", nullptr, -1},
        {u"FF3_13", u"FF3_7", u"Café München – Speisekarte", u"https://example.org/caf%C3%A9",
         1797448101},
        {u"FF3_15", u"FF3_14", u"東京の天気", u"https://example.jp/weather?city=tokyo&lang=ja",
         1797448101},
        {u"FF3_16", u"FF3_2", u"Kernel archives", u"https://www.kernel.org/", 1797448101},
        {u"FF3_18", u"FF3_17", u"RFC 5545 iCalendar", u"https://www.rfc-editor.org/rfc/rfc5545",
         1797448101},
        {u"FF3_19", u"FF3_17", u"RFC 5322 \"Internet Message Format\"",
         u"https://www.rfc-editor.org/rfc/rfc5322", 1797448101},
    };
    ItemList list;
    auto items = ReadAgain(list);
    for (const PolicyItem& want : expected) {
        // Narrows the id one character at a time for the failure message, which works because
        // these ids are plain ASCII.
        SCOPED_TRACE(std::string(want.id, want.id + std::char_traits<char16_t>::length(want.id)));
        // Without this check, the lookup below would add a null pointer for a missing id and the
        // next line would dereference it.
        ASSERT_TRUE(items.contains(want.id));
        ISynchronizableItem* item = items[want.id];
        EXPECT_EQ(item->GetcIdParent(), want.parent);
        EXPECT_EQ(item->GetcDateModif().Get(), want.date);
        if (want.url == nullptr) {
            // The cast checks the kind of item as well: a bookmark read in a folder's place gives
            // null here.
            auto* folder = dynamic_cast<CFolder*>(item);
            ASSERT_NE(folder, nullptr);
            EXPECT_EQ(folder->GetcNom(), want.name);
            continue;
        }
        auto* bookmark = dynamic_cast<CBookMarkItem*>(item);
        ASSERT_NE(bookmark, nullptr);
        EXPECT_EQ(bookmark->GetcName(), want.name);
        EXPECT_EQ(bookmark->GetcWebLink(), want.url);
    }
    source_.FreeList(list);
}

TEST_F(CurrentPlaces, UrlHashIsComputedAsFirefoxComputesIt) {
    const auto rows = profile_.Rows("SELECT url, url_hash FROM moz_places");
    // Pins the number of rows, so that the loop can't pass by comparing nothing.
    ASSERT_EQ(rows.size(), 10u);
    for (const auto& row : rows)
        EXPECT_EQ(std::to_string(PlacesUrlHash(row[0])), row[1]) << row[0];
}

// Adds a folder, a bookmark with a new address and a bookmark whose address is already in the
// database, then checks the raw rows. They get the ids 20, 21 and 22, following the last existing
// row, 19.
TEST_F(CurrentPlaces, NewRowsCarryWhatFirefoxRequires) {
    CFolder folder;
    folder.SetcIdParent(u"ROOT");
    folder.SetcNom(u"Neue Mappe – ü");
    ASSERT_EQ(source_.InsertItem(&folder), 0);
    ASSERT_EQ(folder.GetcId(), u"FF3_20");

    CBookMarkItem fresh;
    fresh.SetcIdParent(u"FF3_20");
    fresh.SetcName(u"Neu");
    // Mixed case, a user name and a port, so that the different treatment of the host in the two
    // tables shows below.
    fresh.SetcWebLink(u"https://User@Example.NET:8443/neu?q=1");
    fresh.SetcDateModif(Time64Value(std::int64_t{1700000000}));
    ASSERT_EQ(source_.InsertItem(&fresh), 0);
    CBookMarkItem known;
    known.SetcIdParent(u"FF3_20");
    known.SetcName(u"Kernel again");
    known.SetcWebLink(u"https://www.kernel.org/");
    ASSERT_EQ(source_.InsertItem(&known), 0);
    // Closed before the rows are inspected; TearDown then skips its own Close.
    ASSERT_EQ(source_.Close(), 0);

    // Firefox guids are 12 characters of the URL-safe base64 alphabet. Both the bookmark rows and
    // the place row are held to this.
    const std::regex guid("[A-Za-z0-9_-]{12}");
    for (const auto& row : profile_.Rows("SELECT guid, syncStatus, syncChangeCounter, dateAdded, "
                                         "position FROM moz_bookmarks WHERE id >= 20 ORDER BY id")) {
        EXPECT_TRUE(std::regex_match(row[0], guid)) << row[0];
        EXPECT_EQ(row[1], "1");
        EXPECT_GE(std::stoi(row[2]), 1);
        // Tells the unit by size: a present-day time is about 1.7 × 10^15 in microseconds but only
        // 1.7 × 10^12 in milliseconds.
        EXPECT_GT(std::stoll(row[3]), 1000000000000000LL) << "microseconds";
    }
    EXPECT_EQ(profile_.Value("SELECT group_concat(position) FROM moz_bookmarks WHERE parent = 2"),
              "0,1,2,3,4");
    // The item's date is in seconds and the column in microseconds, so 1700000000 is stored with
    // six more zeros.
    EXPECT_EQ(profile_.Value("SELECT lastModified FROM moz_bookmarks WHERE id = 21"),
              "1700000000000000");
    const std::string url = "https://User@Example.NET:8443/neu?q=1";
    // The inner join drops a place that has no origin row, so a missing origin shows up as zero
    // rows in the check that follows.
    const auto place =
        profile_.Rows("SELECT p.guid, p.url_hash, p.foreign_count, p.rev_host, p.frecency, "
                      "p.recalc_frecency, o.prefix, o.host FROM moz_places p JOIN moz_origins o ON "
                      "o.id = p.origin_id WHERE p.url = '" + url + "'");
    ASSERT_EQ(place.size(), 1u);
    EXPECT_TRUE(std::regex_match(place[0][0], guid));
    EXPECT_EQ(place[0][1], std::to_string(PlacesUrlHash(url)));
    EXPECT_EQ(place[0][2], "1");
    // The reversed host is the text between the slashes read backwards with a dot added, keeping
    // user name, port and case. The origin's host below instead drops the user name and is
    // lower-cased, giving example.net:8443.
    EXPECT_EQ(place[0][3], "3448:TEN.elpmaxE@resU.");
    // A frecency of -1 with the recalculation flag set leaves the real score for Firefox to work
    // out.
    EXPECT_EQ(place[0][4], "-1");
    EXPECT_EQ(place[0][5], "1");
    EXPECT_EQ(place[0][6], "https://");
    EXPECT_EQ(place[0][7], "example.net:8443");
    // The address was already bookmarked by row 16, so the second bookmark raises the count to 2
    // and shares the place row. Hence only one place is added to the ten: 11.
    EXPECT_EQ(profile_.Value("SELECT foreign_count FROM moz_places WHERE url = "
                             "'https://www.kernel.org/'"),
              "2");
    EXPECT_EQ(profile_.Value("SELECT COUNT (*) FROM moz_places"), "11");
}

// Follows one folder, row 20, and the bookmark inside it, row 21, through their whole life.
TEST_F(CurrentPlaces, InsertUpdateMoveAndRemoveShowOnAReRead) {
    CFolder folder;
    folder.SetcIdParent(u"FF3_2");
    folder.SetcNom(u"Reisen");
    ASSERT_EQ(source_.InsertItem(&folder), 0);
    CBookMarkItem bookmark;
    bookmark.SetcIdParent(folder.GetcId());
    bookmark.SetcName(u"Fahrplan");
    bookmark.SetcWebLink(u"https://www.bahn.de/");
    ASSERT_EQ(source_.InsertItem(&bookmark), 0);
    ASSERT_EQ(bookmark.GetcId(), u"FF3_21");

    bookmark.SetcName(u"Fahrplan – neu");
    bookmark.SetcWebLink(u"https://int.bahn.de/");
    bookmark.SetcDateModif(Time64Value(std::int64_t{1800000000}));
    ASSERT_EQ(source_.UpdateItem(&bookmark, bookmark.GetcId(), 1), 0);
    folder.SetcNom(u"Reisen 2027");
    ASSERT_EQ(source_.UpdateItem(&folder, folder.GetcId(), 1), 0);
    ASSERT_EQ(source_.MoveTo(&folder, u"FF3_17"), 0);
    // Positions start at 0 and the target folder already holds rows 18 and 19, so the moved folder
    // gets 2.
    EXPECT_EQ(profile_.Value("SELECT position FROM moz_bookmarks WHERE id = 20"), "2")
        << "after the two RFCs";
    // The bookmark's new address takes its reference away from the old place, whose count drops
    // from 1 to 0.
    EXPECT_EQ(profile_.Value("SELECT foreign_count FROM moz_places WHERE url = "
                             "'https://www.bahn.de/'"),
              "0");

    ItemList list;
    auto items = ReadAgain(list);
    ASSERT_TRUE(items.contains(u"FF3_20"));
    EXPECT_EQ(static_cast<CFolder*>(items[u"FF3_20"])->GetcNom(), u"Reisen 2027");
    EXPECT_EQ(items[u"FF3_20"]->GetcIdParent(), u"FF3_17");
    auto* read = static_cast<CBookMarkItem*>(items[u"FF3_21"]);
    EXPECT_EQ(read->GetcName(), u"Fahrplan – neu");
    EXPECT_EQ(read->GetcWebLink(), u"https://int.bahn.de/");
    EXPECT_EQ(read->GetcDateModif().Get(), 1800000000);
    source_.FreeList(list);

    // The bookmark goes first, so the folder is empty by the time it is removed.
    ASSERT_EQ(source_.RemoveItem(&bookmark, 0), 0);
    ASSERT_EQ(source_.RemoveItem(&folder, 2), 0);
    // The pointers in the earlier map ended with FreeList, so a new map is built rather than
    // reusing that one.
    auto again = ReadAgain(list);
    EXPECT_FALSE(again.contains(u"FF3_20"));
    EXPECT_FALSE(again.contains(u"FF3_21"));
    source_.FreeList(list);
    // Row 21 was the only bookmark for this address, so removing it removes the place row as well.
    EXPECT_EQ(profile_.Value("SELECT COUNT (*) FROM moz_places WHERE url = 'https://int.bahn.de/'"),
              "0");
}

TEST_F(CurrentPlaces, RemovingASyncedRowLeavesATombstone) {
    // Marks the folder and one of its two bookmarks as synced and leaves row 19 as it was. The
    // removal takes all three, but only the two marked rows leave a guid in moz_bookmarks_deleted.
    profile_.Execute("UPDATE moz_bookmarks SET syncStatus = 2 WHERE id IN (17, 18)");
    ASSERT_EQ(source_.RemoveItem(u"FF3_17", tvnItem::kKindFolder, 3), 0);
    EXPECT_EQ(profile_.Value("SELECT group_concat(guid) FROM (SELECT guid FROM "
                             "moz_bookmarks_deleted ORDER BY guid)"),
              "PolB-qkT4IG_,PolF-12wrdHu");
    // The patterns match the addresses of both bookmarks in the folder, showing that their places
    // went too, whether or not the row was synced.
    EXPECT_EQ(profile_.Value("SELECT COUNT (*) FROM moz_places WHERE url LIKE '%rfc53%' OR url "
                             "LIKE '%rfc55%'"),
              "0");
}

TEST_F(CurrentPlaces, BulkRemovalEmptiesTheMenuAndLeavesEverythingElse) {
    ASSERT_EQ(source_.RemoveAllItem(tvnItem::kKindFolder | tvnItem::kKindBookmark | RemoveRecursive,
                                    u"ALL"),
              0);
    EXPECT_EQ(profile_.Value("SELECT COUNT (*) FROM moz_bookmarks WHERE parent = 2"), "0");
    // Row 2, the menu itself, survives while its content goes. Row 7 and the bookmark 13 inside it
    // stay because they hang under row 3.
    EXPECT_EQ(profile_.Value("SELECT group_concat(id) FROM moz_bookmarks"), "1,2,3,4,5,6,7,13");
    EXPECT_EQ(profile_.Value("SELECT group_concat(id) FROM moz_places"), "1,6")
        << "the toolbar's place stays, and so does one no bookmark ever used";
}

} // namespace
} // namespace tvnDB
