// The bookmarks file synchronised with a real own store by the sync engine:
// what the user does on the drive reaches the right bookmark of the file.

#include "tessaro/adaptors/browsers/bookmarks_file_source.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

using namespace tvnDB;
using tvnItem::CBookMarkItem;
using tvnItem::CSuperItem;
namespace fs = std::filesystem;

// A Firefox profile whose favourites are in "bookmarks.html".
class BookmarksHome {
public:
    BookmarksHome() {
        environment_.Set("HOME", home_.Narrow());
        home_.Write(".mozilla/firefox/profiles.ini",
                    "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
    }
    fs::path Bookmarks() const {
        return home_.path() / ".mozilla/firefox/abc.default/bookmarks.html";
    }

private:
    tvn::testfiles::TemporaryFolder home_;
    tvn::testfiles::ScopedEnvironment environment_;
};

struct Exported {
    const char* title;
    const char* link;
    const char* stamp; // ADD_DATE and LAST_MODIFIED, as the browser exports them
};

// A browser export of one folder's favourites; the folder's stamp is its
// last change.
std::string Export(const char* folderStamp, const std::vector<Exported>& favourites) {
    std::string text =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" "
        "CONTENT=\"text/html; charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n"
        "<DL><p>\n    <DT><H3 ADD_DATE=\"1765951100\" LAST_MODIFIED=\"" +
        std::string(folderStamp) + "\">Docs</H3>\n    <DL><p>\n";
    for (const Exported& favourite : favourites)
        text += std::string("        <DT><A HREF=\"") + favourite.link + "\" ADD_DATE=\"" +
                favourite.stamp + "\" LAST_MODIFIED=\"" + favourite.stamp + "\">" +
                favourite.title + "</A>\n";
    return text + "    </DL><p>\n    <DT><A HREF=\"https://u.example/\" ADD_DATE=\"1765951101\" "
                  "LAST_MODIFIED=\"1765951101\">Unique</A>\n</DL>\n";
}

// One start of the program: the source reads the file as it is now.
int Pass(store_test::StoreInFolder& drive, sync_test::SourcePcOption& option,
         sync_test::RecordingLog& log, bool first = false) {
    CFireFoxDBv2 source;
    EXPECT_EQ(source.Open(0, u""), 0);
    IDB* reference = &source;
    CDBAdaptor adaptor{&reference};
    if (first) {
        EXPECT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &adaptor), 0);
    }
    int changes = 0;
    log.entries.clear();
    EXPECT_EQ(tvnSync::AIGlobal(drive.store.get(), &adaptor, nullptr, &changes, nullptr, nullptr,
                                &option, tvnSync::PassAll, &log),
              0);
    return changes;
}

// The file's favourites by link: their titles.
std::map<std::u16string, std::u16string> TitlesByLink(const fs::path& file) {
    CFireFoxBParser parser;
    ItemList items;
    EXPECT_EQ(parser.LoadHTMLFile(file.u16string(), &items), 0);
    std::map<std::u16string, std::u16string> titles;
    for (auto* item : items) {
        if (auto* favourite = dynamic_cast<CBookMarkItem*>(item))
            titles[favourite->GetcWebLink()] += favourite->GetcName();
    }
    parser.FreeList(items);
    return titles;
}

// The store's favourites by link: their titles, every copy's.
std::map<std::u16string, std::u16string> StoredTitlesByLink(store_test::StoreInFolder& drive) {
    SuperItemList items;
    EXPECT_EQ(drive.store->GetItemList(items, u"ALL", kDetailFull, tvnItem::kKindBookmark), 0);
    std::map<std::u16string, std::u16string> titles;
    for (const CSuperItem& item : items) {
        if (const auto* favourite = dynamic_cast<const CBookMarkItem*>(item.GetItem()))
            titles[favourite->GetcWebLink()] += favourite->GetcName();
    }
    return titles;
}

// Two favourites titled "Home" in one folder; the second is renamed on the
// drive while the browser's next export brings a third "Home" above both.
// The next pass renames that second one in the file, leaves the others as
// they are and makes no conflict copy; the one after changes nothing.
TEST(BookmarksFileSync, ARenameOnTheDriveReachesTheRightFavouriteOfARepeatedTitle) {
    BookmarksHome home;
    tvn::testfiles::WriteWholeFile(
        home.Bookmarks(), Export("1765951300", {{"Home", "https://a.example/", "1765951201"},
                                                {"Home", "https://b.example/", "1765951202"}}));
    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    Pass(drive, option, log, true);
    ASSERT_EQ(StoredTitlesByLink(drive).size(), 3u);

    SuperItemList stored;
    ASSERT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailFull, tvnItem::kKindBookmark), 0);
    std::u16string second;
    for (const CSuperItem& item : stored) {
        const auto* favourite = dynamic_cast<const CBookMarkItem*>(item.GetItem());
        if (favourite && favourite->GetcWebLink() == u"https://b.example/")
            second = item.GetId();
    }
    ASSERT_FALSE(second.empty());
    CSuperItem renamed(tvnItem::kKindBookmark);
    renamed.SetcId(second);
    int found = 0;
    ASSERT_EQ(drive.store->SearchItem(&renamed, &found, kDetailFull), 0);
    ASSERT_EQ(found, kSearchFound);
    dynamic_cast<CBookMarkItem&>(*renamed.GetItem()).SetcName(u"Home office");
    renamed.SetcState(tvnSync::ItemChangedOnDrive);
    ASSERT_EQ(drive.store->UpdateItem(&renamed, second, 1), 0);

    tvn::testfiles::WriteWholeFile(
        home.Bookmarks(), Export("1765961400", {{"Home", "https://n.example/", "1765961400"},
                                                {"Home", "https://a.example/", "1765951201"},
                                                {"Home", "https://b.example/", "1765951202"}}));
    Pass(drive, option, log);
    const std::map<std::u16string, std::u16string> expected = {
        {u"https://n.example/", u"Home"},
        {u"https://a.example/", u"Home"},
        {u"https://b.example/", u"Home office"},
        {u"https://u.example/", u"Unique"}};
    EXPECT_EQ(TitlesByLink(home.Bookmarks()), expected);
    EXPECT_EQ(StoredTitlesByLink(drive), expected);
    EXPECT_EQ(log.Count(tvnSync::ActionConflictKept), 0);
    // The rewritten file's top folder has the time of the rewrite as its
    // stamp: the next pass takes that over, and then nothing is left to do.
    Pass(drive, option, log);
    for (const sync_test::LogEntry& entry : log.entries) {
        if (entry.id != u"Bookmarks") {
            EXPECT_EQ(entry.action & 0xFFFF, 0x10) << std::string(entry.id.begin(), entry.id.end());
        }
    }
    EXPECT_EQ(Pass(drive, option, log), 0);
    EXPECT_EQ(TitlesByLink(home.Bookmarks()), expected);
    EXPECT_EQ(StoredTitlesByLink(drive), expected);
}

} // namespace
