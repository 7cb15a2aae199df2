#include "tessaro/adaptors/browsers/bookmarks_file_parser.h"

#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/conversions.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace {

using namespace tvnDB;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::SourcePath;
using tvn::testfiles::TemporaryFolder;
using tvnItem::CBookMarkItem;
using tvnItem::CFolder;
namespace fs = std::filesystem;

std::string WithCrLf(const std::string& text) {
    return ReplaceAllA(text, "\n", "\r\n");
}

fs::path Fixture(const char* name) {
    return SourcePath(fs::path("tessaro/adaptors/browsers/testdata") / name);
}

// Frees what the parser appended.
struct Items {
    ~Items() { parser.FreeList(list); }
    CFireFoxBParser parser;
    ItemList list;

    ISynchronizableItem* Find(const std::u16string& id) const {
        for (auto* item : list)
            if (item->GetcId() == id)
                return item;
        return nullptr;
    }
    // Each item's name under its parent's name, in list order.
    std::vector<std::u16string> Outline() const {
        std::vector<std::u16string> lines;
        for (const auto* item : list) {
            const auto* parent = Find(item->GetcIdParent());
            lines.push_back((parent ? NameOf(parent) : u"-") + u" / " + NameOf(item));
        }
        return lines;
    }
    std::u16string NameOf(const ISynchronizableItem* item) const {
        if (item->cObjectType == tvnItem::kKindFolder)
            return static_cast<const CFolder*>(item)->GetcNom();
        return static_cast<const CBookMarkItem*>(item)->GetcName();
    }
};

TEST(BookmarksFile, AnOldDialectFileRoundTripsByteForByte) {
    TemporaryFolder folder;
    Items items;
    ASSERT_EQ(items.parser.LoadHTMLFile(Fixture("old_dialect_bookmarks.html").u16string(), &items.list), 0);
    ASSERT_EQ(items.list.size(), 8u);
    const auto* toolbar = items.Find(u"rdf:#$FvPhC3personal_toolbar_folder");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->GetcIdParent(), u"Bookmarks");
    const auto* weather = static_cast<const CBookMarkItem*>(items.Find(u"rdf:#$KvPhC3"));
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(weather->GetcWebLink(), u"https://example.jp/weather?city=tokyo&lang=ja");
    EXPECT_EQ(weather->GetcIdParent(), u"rdf:#$JvPhC3");
    EXPECT_EQ(weather->GetcDateModif().Get(), 1199145606);
    EXPECT_EQ(items.NameOf(items.Find(u"rdf:#$LvPhC3")), u"RFC 5322 \"Internet Message Format\" <mail>");

    const fs::path written = folder.path() / "bookmarks.html";
    ASSERT_EQ(items.parser.SaveHTMLFile(items.list, written.u16string()), 0);
    EXPECT_EQ(ReadWholeFile(written), WithCrLf(ReadWholeFile(Fixture("old_dialect_bookmarks.html"))));
}

// The parser keeps its place in an int: a file past the bound is refused unread (a
// sparse file, so nothing is allocated either way).
TEST(BookmarksFile, AFileBeyondTheSizeBoundIsRefusedUnread) {
    TemporaryFolder folder;
    const fs::path huge = folder.path() / "bookmarks.html";
    {
        std::ofstream out(huge, std::ios::binary);
        out << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n";
    }
    fs::resize_file(huge, kMaxBookmarksFileBytes + 1);
    Items items;
    EXPECT_EQ(items.parser.LoadHTMLFile(huge.u16string(), &items.list), kBookmarksUnreadable);
    EXPECT_TRUE(items.list.empty());
}

TEST(BookmarksFile, ACurrentExportKeepsItsTopLevelItemsThroughARewrite) {
    TemporaryFolder folder;
    Items items;
    ASSERT_EQ(items.parser.LoadHTMLFile(Fixture("current_export_bookmarks.html").u16string(), &items.list), 0);
    ASSERT_EQ(items.list.size(), 12u);
    const auto* top = items.list.front();
    EXPECT_EQ(top->GetcId(), u"Bookmarks");
    EXPECT_EQ(items.NameOf(top), u"Bookmarks Menu");
    const auto* kernel = items.Find(u"rdf:#$Kernel archives");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->GetcIdParent(), u"Bookmarks");
    EXPECT_NE(items.Find(u"personal_toolbar_folder"), nullptr);

    const fs::path written = folder.path() / "bookmarks.html";
    ASSERT_EQ(items.parser.SaveHTMLFile(items.list, written.u16string()), 0);
    Items again;
    ASSERT_EQ(again.parser.LoadHTMLFile(written.u16string(), &again.list), 0);
    // Every item comes back in its place; only the toolbar gains an ID.
    EXPECT_EQ(again.Outline(), items.Outline());
}

// An export lists items without ID: ids for repeated titles must stay with
// their item when another of that title comes, goes, or the file is written
// back and read again; an item whose title is unique keeps its plain id.
TEST(BookmarksFile, IdsOfRepeatedTitlesStayWithTheirItems) {
    const auto exported = [](const std::string& list) {
        return "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks Menu</H1>\n<DL><p>\n" +
               list + "</DL><p>\n";
    };
    const std::string home1 = "<DT><A HREF=\"https://one.example/\">Home</A>\n";
    const std::string home2 = "<DT><A HREF=\"https://two.example/\">Home</A>\n";
    const std::string homeNew = "<DT><A HREF=\"https://new.example/\">Home</A>\n";
    const std::string docs = "<DT><H3>Docs</H3>\n<DL><p>\n<DT><A HREF=\"https://three.example/\">Home</A>\n"
                             "<DT><A HREF=\"https://three.example/\">Home</A>\n</DL><p>\n";
    const std::string unique = "<DT><A HREF=\"https://u.example/\">Unique</A>\n";
    TemporaryFolder folder;
    // Link (with its place among equal ones) to id, as a file reads.
    const auto idsOf = [&](const std::string& text, bool writtenBack) {
        const fs::path file = folder.path() / "bookmarks.html";
        tvn::testfiles::WriteWholeFile(file, text);
        Items items;
        EXPECT_EQ(items.parser.LoadHTMLFile(file.u16string(), &items.list), 0);
        if (writtenBack) {
            EXPECT_EQ(items.parser.SaveHTMLFile(items.list, file.u16string()), 0);
            items.parser.FreeList(items.list);
            items.list.clear();
            EXPECT_EQ(items.parser.LoadHTMLFile(file.u16string(), &items.list), 0);
        }
        std::map<std::u16string, std::u16string> ids;
        std::set<std::u16string> seen;
        for (const auto* item : items.list) {
            EXPECT_TRUE(seen.insert(item->GetcId()).second) << "ids are unique";
            std::u16string key = items.NameOf(item);
            if (const auto* link = dynamic_cast<const CBookMarkItem*>(item))
                key += u" " + link->GetcWebLink();
            while (ids.contains(key))
                key += u"+";
            ids[key] = item->GetcId();
        }
        return ids;
    };
    const auto first = idsOf(exported(home1 + docs + home2 + unique), false);
    EXPECT_EQ(first.at(u"Unique https://u.example/"), u"rdf:#$Unique");
    EXPECT_EQ(first.at(u"Docs"), u"rdf:#$Docs");
    struct Case {
        const char* what;
        std::string list;
        bool writtenBack;
    };
    const Case cases[] = {
        {"a new one at the top", homeNew + home1 + docs + home2 + unique, false},
        {"the first one removed", docs + home2 + unique, false},
        {"moved among each other", home2 + unique + home1 + docs, false},
        {"written back and read again", home1 + docs + home2 + unique, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        for (const auto& [key, id] : idsOf(exported(test.list), test.writtenBack)) {
            if (first.contains(key)) {
                EXPECT_EQ(id, first.at(key));
            }
        }
    }
}

TEST(BookmarksFile, LinksAndIdsWithMarkupCharactersAreEscapedAndReadBack) {
    TemporaryFolder folder;
    CFireFoxBParser parser;
    CFolder top;
    top.SetcId(u"Bookmarks");
    top.SetcNom(u"Bookmarks");
    top.SetcIdParent(u"ROOT");
    top.SetcDateModif(Time64Value(std::int64_t{1000}));
    CBookMarkItem link;
    link.SetcId(u"rdf:#$a\" onclick=\"x");
    link.SetcIdParent(u"Bookmarks");
    link.SetcName(u"Fish & <Chips>");
    link.SetcWebLink(u"https://example.org/?q=\"><script>&x='1'");
    link.SetcDateModif(Time64Value(std::int64_t{1000}));
    const fs::path written = folder.path() / "bookmarks.html";
    ASSERT_EQ(parser.SaveHTMLFile({&top, &link}, written.u16string()), 0);
    const std::string text = ReadWholeFile(written);
    EXPECT_NE(text.find("HREF=\"https://example.org/?q=&quot;&gt;&lt;script&gt;&amp;x=&#39;1&#39;\""), std::string::npos);
    EXPECT_NE(text.find("ID=\"rdf:#$a&quot; onclick=&quot;x\">Fish &amp; &lt;Chips&gt;</A>"), std::string::npos);

    Items read;
    ASSERT_EQ(read.parser.LoadHTMLFile(written.u16string(), &read.list), 0);
    ASSERT_EQ(read.list.size(), 2u);
    const auto* back = static_cast<const CBookMarkItem*>(read.list.back());
    EXPECT_EQ(back->GetcId(), link.GetcId());
    EXPECT_EQ(back->GetcWebLink(), link.GetcWebLink());
    EXPECT_EQ(back->GetcName(), link.GetcName());
}

TEST(BookmarksFile, TheWriterWritesOnlyOneTopFolder) {
    TemporaryFolder folder;
    const fs::path target = folder.Write("bookmarks.html", "kept");
    CFireFoxBParser parser;
    EXPECT_EQ(parser.SaveHTMLFile({}, target.u16string()), 0);
    EXPECT_EQ(ReadWholeFile(target), WithCrLf("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                                              "<!-- This is an automatically generated file.\n"
                                              "     It will be read and overwritten.\n"
                                              "     DO NOT EDIT! -->\n"
                                              "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"));
    folder.Write("bookmarks.html", "kept");
    CFolder first, second;
    first.SetcId(u"Bookmarks");
    first.SetcIdParent(u"ROOT");
    second.SetcId(u"Other");
    second.SetcIdParent(u"ROOT");
    EXPECT_EQ(parser.SaveHTMLFile({&first, &second}, target.u16string()), 0x21008E);
    EXPECT_EQ(ReadWholeFile(target), "kept");
}

// What is written can be read again: folders nested deeper than a read accepts are not written.
TEST(BookmarksFile, TheWriterNestsNoDeeperThanTheReaderReads) {
    const struct {
        int folders;
        bool written;
    } cases[] = {{199, true}, {200, false}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folders);
        TemporaryFolder folder;
        const fs::path target = folder.Write("bookmarks.html", "kept");
        std::vector<CFolder> chain(static_cast<std::size_t>(c.folders) + 1);
        ItemList items;
        for (std::size_t i = 0; i < chain.size(); ++i) {
            chain[i].SetcId(i == 0 ? u"Bookmarks" : u"rdf:#$" + fs::path(std::to_string(i)).u16string());
            chain[i].SetcIdParent(i == 0 ? u"ROOT" : chain[i - 1].GetcId());
            chain[i].SetcNom(chain[i].GetcId());
            items.push_back(&chain[i]);
        }
        CFireFoxBParser parser;
        const int saved = parser.SaveHTMLFile(items, target.u16string());
        EXPECT_EQ(saved == 0, c.written);
        if (!c.written) {
            EXPECT_TRUE(ReadWholeFile(target) == "kept");
            continue;
        }
        Items again;
        ASSERT_EQ(again.parser.LoadHTMLFile(target.u16string(), &again.list), 0);
        EXPECT_EQ(again.list.size(), chain.size());
    }
}

// Thousands of folders of one title, each holding a favourite of one title:
// the ids stay apart, and the file is written and read again whole in a
// time that grows with its size (the writer once looked through every item
// for each folder's content, with a copy of the list at each level).
TEST(BookmarksFile, ThousandsOfFoldersOfOneTitleAreWrittenAndReadAgainWhole) {
    std::string list;
    for (int i = 0; i < 10000; ++i)
        list += "<DT><H3>Home</H3>\n<DL><p>\n<DT><A HREF=\"https://e.example/" + std::to_string(i % 7) +
                "\">Home</A>\n</DL><p>\n";
    TemporaryFolder folder;
    const fs::path file = folder.Write("bookmarks.html", "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<H1>Bookmarks Menu</H1>\n<DL><p>\n" +
                                                             list + "</DL><p>\n");
    const auto begun = std::chrono::steady_clock::now();
    Items items;
    ASSERT_EQ(items.parser.LoadHTMLFile(file.u16string(), &items.list), 0);
    ASSERT_EQ(items.list.size(), 20001u);
    ASSERT_EQ(items.parser.SaveHTMLFile(items.list, file.u16string()), 0);
    // Each item's id and its parent's, in list order.
    const auto tree = [](const Items& read) {
        std::vector<std::u16string> lines;
        for (const auto* item : read.list)
            lines.push_back(item->GetcIdParent() + u" / " + item->GetcId());
        return lines;
    };
    Items again;
    ASSERT_EQ(again.parser.LoadHTMLFile(file.u16string(), &again.list), 0);
    EXPECT_EQ(tree(again), tree(items));
    std::set<std::u16string> ids;
    for (const auto* item : again.list)
        ids.insert(item->GetcId());
    EXPECT_EQ(ids.size(), again.list.size());
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(8));
}

TEST(BookmarksFile, AFileThatCannotBeReplacedIsReportedAndLeftAlone) {
    TemporaryFolder folder;
    fs::create_directory(folder.path() / "bookmarks.html");
    CFireFoxBParser parser;
    EXPECT_EQ(parser.SaveHTMLFile({}, (folder.path() / "bookmarks.html").u16string()), kBookmarksNotWritten);
    EXPECT_EQ(parser.SaveHTMLFile({}, (folder.path() / "missing" / "bookmarks.html").u16string()),
              kBookmarksNotWritten);
    EXPECT_EQ(parser.SaveHTMLFile({}, u""), kBookmarksNotWritten);
}

TEST(BookmarksFile, ToolbarHeadingsKeepTheirFlagAndId) {
    const struct {
        const char* heading;
        const char16_t* readId;
        const char* written;
    } cases[] = {
        {"<DT><H3 PERSONAL_TOOLBAR_FOLDER=\"true\" ID=\"rdf:#$tb\">T</H3>", u"rdf:#$tbpersonal_toolbar_folder",
         "PERSONAL_TOOLBAR_FOLDER=\"true\" ID=\"rdf:#$tb\">T</H3>"},
        {"<dt><h3 personal_toolbar_folder=\"true\">T</h3>", u"personal_toolbar_folder",
         "PERSONAL_TOOLBAR_FOLDER=\"true\" ID=\"rdf:#$\">T</H3>"},
        {"<DT><H3>Plain</H3>", u"rdf:#$Plain", "ID=\"rdf:#$Plain\">Plain</H3>"},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        const fs::path file = folder.Write("b.html", std::string("<H1>Bookmarks</H1>\n<DL><p>\n") + c.heading +
                                                         "\n<DL><p>\n</DL><p>\n</DL><p>\n");
        Items items;
        ASSERT_EQ(items.parser.LoadHTMLFile(file.u16string(), &items.list), 0) << c.heading;
        ASSERT_EQ(items.list.size(), 2u) << c.heading;
        EXPECT_EQ(items.list.back()->GetcId(), c.readId);
        ASSERT_EQ(items.parser.SaveHTMLFile(items.list, file.u16string()), 0);
        EXPECT_NE(ReadWholeFile(file).find(c.written), std::string::npos) << c.heading;
    }
}

TEST(BookmarksFile, ReadingStopsWhereTheTextDoes) {
    const struct {
        const char* text;
        int result;
        std::size_t items;
    } cases[] = {
        {"", 0, 0},
        {" \n\n", 0, 0},
        // Text with no tag at all is some other file: it is not taken for an empty one.
        {"{\"roots\": {\"bookmark_bar\": {}}}\n", 0x210004, 0},
        {"\x89PNG\r\n\x1a\n\x00\x00", 0x210004, 0},
        {"<H1>Bookmarks</H1>\n<DL><p>\n<DT><A HREF=\"x\">one</A>\n<DT><A HREF=\"y\">two</A>\n", 0, 3},
        {"<H1>Bookmarks</H1>\n<DL><p>\n<DT><A HREF=\"x\">one</A>\n<br>\n<DT><A HREF=\"y\">two</A>\n", 0x210004, 2},
        {"<H1>Bookmarks</H1>\n<DL><p>\n<DT><A HREF=\"x\">one</A>\n<DT><A HREF=\"y\">two\n", 0x200002, 2},
        {"<h1>Bookmarks</h1><dl><p><dt><a href=\"x\" last_modified=\"5\">one</a></dl><p>", 0, 2},
    };
    for (const auto& c : cases) {
        TemporaryFolder folder;
        const fs::path file = folder.Write("b.html", c.text);
        Items items;
        EXPECT_EQ(items.parser.LoadHTMLFile(file.u16string(), &items.list), c.result) << c.text;
        EXPECT_EQ(items.list.size(), c.items) << c.text;
    }
    Items missing;
    EXPECT_EQ(missing.parser.LoadHTMLFile(u"/nonexistent/bookmarks.html", &missing.list), 0x210004);
}

// Lists written by hand: every item read is kept, and a rewrite writes each of them back in its place.
TEST(BookmarksFile, HandWrittenListsLoseNoItemOnReadOrRewrite) {
    const struct {
        const char* text;
        std::size_t items;
    } cases[] = {
        // A nested list without a heading of its own.
        {"<H1>Bookmarks</H1><DL><p><DT><A HREF=\"x\">one</A><DL><p><DT><A HREF=\"y\">two</A></DL><p></DL><p>", 3},
        // A list closed without "<p>" and an item straight after it.
        {"<H1>Bookmarks</H1><DL><p><DT><H3>F</H3><DL><p><DT><A HREF=\"x\">in</A></DL><A HREF=\"y\">after</A>"
         "</DL><p>",
         4},
        {"<H1>Bookmarks</H1><DL><p><DT><H3>F</H3><DL><p></DL><H3>G</H3><DL><p><A HREF=\"y\">in G</A></DL><p>"
         "</DL><p>",
         4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TemporaryFolder folder;
        Items items;
        ASSERT_EQ(items.parser.LoadHTMLFile(folder.Write("b.html", c.text).u16string(), &items.list), 0);
        EXPECT_EQ(items.list.size(), c.items);
        const fs::path written = folder.path() / "written.html";
        ASSERT_EQ(items.parser.SaveHTMLFile(items.list, written.u16string()), 0);
        Items again;
        ASSERT_EQ(again.parser.LoadHTMLFile(written.u16string(), &again.list), 0);
        EXPECT_EQ(again.Outline(), items.Outline());
    }
}

TEST(BookmarksFile, EndlesslyNestedListsEndTheReadInsteadOfTheStack) {
    TemporaryFolder folder;
    std::string text = "<H1>Bookmarks</H1>\n";
    for (int i = 0; i < 100000; ++i)
        text += "<DL>";
    const fs::path file = folder.Write("b.html", text);
    Items items;
    EXPECT_EQ(items.parser.LoadHTMLFile(file.u16string(), &items.list), 0x210004);
}

} // namespace
