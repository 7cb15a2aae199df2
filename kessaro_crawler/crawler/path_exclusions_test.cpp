#include "kessaro_crawler/crawler/path_exclusions.h"

#include "platform/places/places.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <optional>
#include <thread>

namespace tvn::crawler {
namespace {

std::string ExclusionText(const std::u16string& text) { return std::string(text.begin(), text.end()); }

PathCompositeManager& Filter(std::vector<std::u16string> folders,
                             std::vector<std::u16string> excluded,
                             std::vector<std::u16string> onlyExtensions = {},
                             std::int64_t sizeLimit = 0) {
    FileFilterSettings settings;
    settings.FoldersToBackup = std::move(folders);
    settings.ExcludeFolders = std::move(excluded);
    settings.ExtensionsToBackupOnlyNoDotLowercase = std::move(onlyExtensions);
    settings.FileLimitNew = sizeLimit;
    auto& manager = PathCompositeManager::Instance();
    manager.ApplySettings(settings);
    manager.RebuildExclusions();
    return manager;
}

TEST(PathExclusions, ChainsCompareFolderByFolderAndByExactNames) {
    struct Case {
        std::u16string outer, inner;
        int expected;
    } cases[] = {
        {u"C:\\Data", u"C:\\Data", 0},
        {u"C:\\Data", u"C:\\Data\\a\\b", 2},
        {u"C:\\Data\\", u"C:\\Data\\a", 1},
        {u"C:\\Data\\a", u"C:\\Data", -1},
        {u"C:\\Data", u"C:\\Database\\x", -1},
        {u"C:\\Data", u"C:\\data\\x", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ExclusionText(c.outer) + " / " + ExclusionText(c.inner));
        EXPECT_EQ(PathCompositeManager::CompareChains(c.outer, c.inner), c.expected);
    }
}

TEST(PathExclusions, DeeperRuleWinsAndATieGoesToTheFolder) {
    struct Case {
        const char* name;
        std::vector<std::u16string> folders, excluded;
        std::u16string directory;
        bool filesToCrawl, directoryToCrawl;
    } cases[] = {
        {"excluded below a folder", {u"C:\\Data"}, {u"C:\\Data\\Old"}, u"C:\\Data\\Old\\x", false, false},
        {"folder inside the exclusion",
         {u"C:\\Data", u"C:\\Data\\Old\\Keep"}, {u"C:\\Data\\Old"}, u"C:\\Data\\Old\\Keep", true, true},
        {"reaching a folder inside the exclusion",
         {u"C:\\Data", u"C:\\Data\\Old\\Keep"}, {u"C:\\Data\\Old"}, u"C:\\Data\\Old", false, true},
        {"exclusion equal to the folder", {u"C:\\Data"}, {u"C:\\Data"}, u"C:\\Data\\sub", true, true},
        {"drive above the folder", {u"C:\\Users\\a\\Documents"}, {}, u"C:\\", false, true},
        {"folder above the folder", {u"C:\\Users\\a\\Documents"}, {}, u"C:\\Users", false, true},
        {"beside every folder", {u"C:\\Users\\a\\Documents"}, {}, u"C:\\Other", false, false},
        {"no folders at all", {}, {}, u"C:\\Data", false, false},
        {"other case is another folder", {u"C:\\Data"}, {}, u"C:\\data\\x", false, false},
        {"exclusion prefix stops at the folder boundary", {u"C:\\"}, {u"C:\\Data"}, u"C:\\Database",
         true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& filter = Filter(c.folders, c.excluded);
        EXPECT_EQ(filter.AreFilesToCrawl(c.directory), c.filesToCrawl);
        EXPECT_EQ(filter.IsDirectoryToCrawl(c.directory), c.directoryToCrawl);
    }
}

TEST(PathExclusions, FileRulesDecideInOrder) {
    struct Case {
        std::u16string path;
        bool backedUp;
    } cases[] = {
        {u"C:\\Data\\a.txt", true},
        {u"C:\\Data\\report.TMP", false},
        {u"C:\\Data\\~$letter.doc", false},
        {u"C:\\Data\\~notes.docx", true},
        {u"C:\\Data\\thumbs.db", false},
        {u"C:\\Data\\Sub\\pagefile.sys.bak", false},
        {u"C:\\Data\\Old\\a.txt", false},
        {u"C:\\Database\\a.txt", false},
        {u"C:\\data\\a.txt", false},
        {u"\\\\server\\share\\a.txt", false},
        {u"C:\\Data\\Users\\a\\AppData\\Roaming\\Microsoft\\Windows\\Cookies\\x.txt", false},
        {u"C:\\Data\\Temporary Internet Files\\x.txt", false},
        {u"C:\\Data\\THUMBS.DB", false},
        {u"C:\\Data\\mythumbs.dbx", false},
        {u"C:\\Data\\hiberfil.sys.d\\a.txt", false},
        {u"C:\\Data\\Sub\\hiberfile.sys", false},
        {u"C:\\Data\\thumbs.d", true},
        {u"C:\\Data\\thumbs\\b.db", true},
        {u"C:\\Data\\pagefile.sy", true},
        {u"C:\\Data\\Sub\\\\a.txt", true},
        {u"C:\\Data\\\\Sub\\\\a.txt", true},
        {u"C:\\Data\\Sub\\\\thumbs.db", false},
        {u"C:\\Data\\\u00C9T\u00C9.TMP", false},
        {std::u16string(u"C:\\Data\\a\0thumbs.db", 19), false},
        // Names are compared without regard to case, the browser's folders with it.
        {u"C:\\Data\\~$Letter.DOC", false},
        {u"C:\\Data\\ThUmBs.Db", false},
        {u"C:\\Data\\a.tmp.txt", true},
        {u"C:\\Data\\temporary internet files\\x.txt", true},
        {u"C:\\Data\\Cookies\\Users.txt", false},
        {u"C:\\Data\\users\\Cookies\\a.txt", true},
        {u"C:\\Data\\Users\\cookies\\a.txt", true},
    };
    auto& filter = Filter({u"C:\\Data"}, {u"C:\\Data\\Old"});
    for (const auto& c : cases) {
        SCOPED_TRACE(ExclusionText(c.path));
        EXPECT_EQ(filter.IsFileToBackup(c.path, true), c.backedUp);
    }
}

// The lowered path is kept between calls of one thread: a long path met first must leave
// nothing of itself in the next, shorter one.
TEST(PathExclusions, AShortPathAfterALongOneIsJudgedOnItsOwn) {
    auto& filter = Filter({u"C:\\Data"}, {});
    const std::u16string longName(5000, u'N');
    EXPECT_FALSE(filter.IsFileToBackup(u"C:\\Data\\" + longName + u"\\thumbs.db", true));
    EXPECT_TRUE(filter.IsFileToBackup(u"C:\\Data\\" + longName + u"\\a.txt", true));
    EXPECT_TRUE(filter.IsFileToBackup(u"C:\\Data\\a.txt", true));
    EXPECT_FALSE(filter.IsFileToBackup(u"C:\\Data\\b.tmp", true));
    EXPECT_TRUE(filter.IsFileToBackup(u"C:\\Data\\b", true));
}

// A crawl asks about a folder's files one after another: each file is judged as it would be
// alone, whatever was asked before it (files of the same folder, of a folder that differs in
// its last letter or its length, an exclusion that is one file or that ends with a
// separator, words that stand in the name rather than the folder, other settings).
TEST(PathExclusions, FilesAskedOneAfterAnotherAreJudgedAsEachAlone) {
    struct Case {
        std::u16string path;
        bool backedUp;
    };
    const std::vector<Case> sequence = {
        {u"C:\\Data\\Cookies\\a.txt", true},
        {u"C:\\Data\\Cookies\\Users.txt", false},
        {u"C:\\Data\\Cookies\\b.txt", true},
        {u"C:\\Data\\Users\\Cookies\\b.txt", false},
        {u"C:\\Data\\Old\\a.txt", false},
        {u"C:\\Data\\Ole\\a.txt", true},
        {u"C:\\Data\\Olda\\a.txt", true},
        {u"C:\\Data\\Old\\b.txt", false},
        {u"C:\\Data\\x\\a.txt", true},
        {u"C:\\Data\\x\\secret.txt", false},
        {u"C:\\Data\\x\\secret.txt2", true},
        {u"C:\\Data\\x\\se", true},
        {u"C:\\Data\\x\\thumbs.db", false},
        {u"C:\\Data\\x\\Temporary Internet Files.txt", false},
        {u"C:\\Data\\x\\report.tmp", false},
        {u"C:\\Data\\x\\~$a.doc", false},
        {u"C:\\Data\\x\\b.txt", true},
        {u"C:\\Data\\thumbs.db\\a.txt", false},
        {u"C:\\Data\\thumbs.dc\\a.txt", true},
        {u"C:\\Data\\Temporary Internet Files\\a.txt", false},
        {u"C:\\Data\\Temporary Internet File\\a.txt", true},
        {u"C:\\Data\\skip\\a.txt", false},
        {u"C:\\Data\\skipped\\a.txt", true},
        {u"C:\\Data\\Sub\\\\a.txt", true},
        {u"C:\\Data\\Sub\\\\thumbs.db", false},
        {u"C:\\Data\\Sub\\a.txt", true},
        {u"C:\\Data", false},
        {u"C:\\Database\\a.txt", false},
        {u"C:\\Data\\a.txt", true},
        {u"\\\\server\\share\\a.txt", false},
        {u"D:\\Data\\a.txt", false},
    };
    auto& filter = Filter({u"C:\\Data"}, {u"C:\\Data\\Old", u"C:\\Data\\x\\secret.txt", u"C:\\Data\\skip\\"});
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : sequence) {
            SCOPED_TRACE(ExclusionText(c.path));
            EXPECT_EQ(filter.IsFileToBackup(c.path, true), c.backedUp);
        }
        for (const Case& c : sequence) {
            SCOPED_TRACE("alone: " + ExclusionText(c.path));
            filter.IsFileToBackup(u"E:\\elsewhere\\z.txt", true);
            EXPECT_EQ(filter.IsFileToBackup(c.path, true), c.backedUp);
        }
    }

    // Settings changed between two files of one folder decide the second.
    auto& open = Filter({u"C:\\Data"}, {});
    EXPECT_TRUE(open.IsFileToBackup(u"C:\\Data\\Old\\a.txt", true));
    auto& closed = Filter({u"C:\\Data"}, {u"C:\\Data\\Old"});
    EXPECT_FALSE(closed.IsFileToBackup(u"C:\\Data\\Old\\b.txt", true));
    auto& moved = Filter({u"C:\\Other"}, {});
    EXPECT_FALSE(moved.IsFileToBackup(u"C:\\Data\\Old\\c.txt", true));
    EXPECT_TRUE(moved.IsFileToBackup(u"C:\\Other\\c.txt", true));
}

// A file's name is searched for the excluded words in one pass: each word, in each case and
// cut short by one unit, at each place of a name, in a folder whose verdict is kept (the
// name judged on its own) and after a separator pair (the whole path judged alone).
TEST(PathExclusions, AnExcludedWordIsFoundAtEveryPlaceOfAFilesName) {
    struct Word {
        std::u16string text;
        bool caseBlind;
        bool onlyBelowCookies;
    };
    const Word words[] = {
        {u"thumbs.db", true, false},     {u"pagefile.sys", true, false},
        {u"hiberfile.sys", true, false}, {u"hiberfil.sys", true, false},
        {u"Temporary Internet Files", false, false}, {u"Users", false, true},
    };
    const auto upper = [](std::u16string text) {
        for (char16_t& unit : text)
            unit = unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
        return text;
    };
    auto& filter = Filter({u"C:\\Data"}, {});
    for (const std::u16string folder : {u"C:\\Data\\Cookies\\", u"C:\\Data\\Sub\\"}) {
        const bool cookies = folder.find(u"Cookies") != std::u16string::npos;
        for (const Word& word : words) {
            for (const std::u16string& spelled : {word.text, upper(word.text)}) {
                for (const std::u16string& filler : {std::u16string(), std::u16string(u"a.T.U.s"), std::u16string(40, u'x')}) {
                    for (std::size_t at = 0; at <= filler.size(); at += filler.size() > 8 ? 13 : 1) {
                        const std::u16string name = filler.substr(0, at) + spelled + filler.substr(at);
                        const bool excluded = (spelled == word.text || word.caseBlind) &&
                                              (!word.onlyBelowCookies || cookies);
                        SCOPED_TRACE(ExclusionText(folder + name));
                        EXPECT_EQ(filter.IsFileToBackup(folder + name, true), !excluded);
                        EXPECT_EQ(filter.IsFileToBackup(folder + u"\\" + name, true), !excluded);
                        const std::u16string cut = filler.substr(0, at) + spelled.substr(0, spelled.size() - 1);
                        SCOPED_TRACE(ExclusionText(folder + cut));
                        EXPECT_TRUE(filter.IsFileToBackup(folder + cut, true));
                        EXPECT_TRUE(filter.IsFileToBackup(folder + u"\\" + cut, true));
                    }
                }
            }
        }
    }
    // The name is read eight units at a time from its end: each word, and its dot, at every
    // place of such a block, the folder's separator too.
    for (const std::u16string word : {u"thumbs.db", u"HIBERFIL.SYS", u"Users", u"Temporary Internet Files"}) {
        for (std::size_t before = 0; before < 18; ++before) {
            for (std::size_t after = 0; after < 10; ++after) {
                const std::u16string name = std::u16string(before, u'x') + word + std::u16string(after, u'x');
                SCOPED_TRACE(ExclusionText(name));
                EXPECT_FALSE(filter.IsFileToBackup(u"C:\\Data\\Cookies\\" + name, true));
                EXPECT_EQ(filter.IsFileToBackup(u"C:\\Data\\Sub\\" + name, true), word == u"Users");
                EXPECT_TRUE(filter.IsFileToBackup(u"C:\\Data\\Sub\\" + name.substr(0, before + word.size() - 1), true));
            }
        }
    }
    // Units whose low byte is a separator, a dot, "T", "U", "d" or "s" are none of them; a
    // long name is read to its start.
    const std::u16string lookalikes = u"\u015C\u012E\u0154\u0155\u0164\u0173";
    for (const char16_t unit : lookalikes) {
        const std::u16string name = std::u16string(9, unit) + u"thumbs" + unit + u"db" + std::u16string(9, unit);
        SCOPED_TRACE(ExclusionText(name));
        EXPECT_TRUE(filter.IsFileToBackup(u"C:\\Data\\Sub\\" + name, true));
        EXPECT_FALSE(filter.IsFileToBackup(u"C:\\Data\\Sub\\" + name + u"thumbs.db", true));
        EXPECT_TRUE(filter.IsFileToBackup(u"C:\\Data\\Sub\\Users" + name, true));
        // Not a separator: the file stands beside the folder to back up, not in it.
        EXPECT_FALSE(filter.IsFileToBackup(u"C:\\Data" + name, true));
        EXPECT_FALSE(filter.IsFileToBackup(u"C:\\Data\\Cookies\\" + name + u"Users", true));
    }
    EXPECT_FALSE(filter.IsFileToBackup(u"C:\\Data\\Sub\\Thumbs.db" + std::u16string(5000, u'x'), true));
    EXPECT_TRUE(filter.IsFileToBackup(u"C:\\Data\\Sub\\Thumbs.d" + std::u16string(5000, u'x'), true));
}

// Random paths below a folder to back up, made of the words the file filter looks for (cut
// short, in mixed case, across separators) and of units that only look like a separator, a
// dot or a letter it looks for in one of their bytes, are each judged as the rules say when
// read as a whole.
TEST(PathExclusions, EveryRandomPathIsJudgedAsItsWholeTextSays) {
    const std::u16string pieces[] = {
        u"x", u"\\", u".", u"T", u"U", u"d", u"s", u"D", u"S",
        u"\u5C00", u"\u015C", u"\uFF3C", u"\u2E00", u"\u012E", u"\u5400", u"\u0154", u"\u5500",
        u"\u0155", u"\u0164", u"\u0173", u"\u6400", u"\u7300", u"\u0144", std::u16string(1, char16_t{0xD800}), std::u16string(1, char16_t{0xDC00}),
        u"\u00E9", u"thumbs.db", u"pagefile.sys", u"hiberfile.sys", u"hiberfil.sys", u"thumbs",
        u".db", u".sys", u"hiberfil", u"Temporary Internet Files", u"Temporary Internet File",
        u"Users", u"User", u"Cookies", u"\\Cookies\\", u".tmp", u"tmp", u".doc", u"xxxxxxx",
    };
    const auto lowered = [](std::u16string text) {
        for (char16_t& unit : text)
            unit = unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 32) : unit;
        return text;
    };
    const auto excludedByRules = [&](const std::u16string& path) {
        const std::u16string low = lowered(path);
        const std::size_t slash = path.rfind(u'\\');
        const std::u16string name = path.substr(slash + 1);
        for (const std::u16string_view word : {u"thumbs.db", u"pagefile.sys", u"hiberfile.sys", u"hiberfil.sys"}) {
            if (low.find(word) != std::u16string::npos)
                return true;
        }
        return low.ends_with(u".tmp") || (low.ends_with(u".doc") && name.starts_with(u'~')) ||
               path.find(u"Temporary Internet Files") != std::u16string::npos ||
               (path.find(u"Users") != std::u16string::npos &&
                path.substr(0, slash + 1).find(u"\\Cookies\\") != std::u16string::npos);
    };
    auto& filter = Filter({u"C:\\Data"}, {});
    std::uint64_t seed = 0x9E3779B97F4A7C15u;
    const auto next = [&seed](std::uint64_t below) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed % below;
    };
    for (int round = 0; round < 60000; ++round) {
        std::u16string tail;
        for (auto count = next(round % 3 == 0 ? 40 : 12); count > 0; --count) {
            std::u16string piece = pieces[next(std::size(pieces))];
            for (char16_t& unit : piece) {
                if (unit < 0x80 && std::isalpha(static_cast<int>(unit)) && next(4) == 0)
                    unit = static_cast<char16_t>(unit ^ 0x20);
            }
            tail += piece;
        }
        // No separator pair: a collapsed path is judged by other rules, tested elsewhere.
        std::u16string path = u"C:\\Data\\";
        for (const char16_t unit : tail) {
            if (unit != u'\\' || path.back() != u'\\')
                path += unit;
        }
        // An exact-size buffer: a read past either end is caught under ASan.
        const std::u16string exact(path.begin(), path.end());
        SCOPED_TRACE(ExclusionText(exact));
        ASSERT_EQ(filter.IsFileToBackup(exact, true), !excludedByRules(exact));
    }
}

TEST(PathExclusions, OnlyListedExtensionsAndTheSizeLimitApplyWhenSet) {
    // The system's temporary folder is never backed up: work beside the test.
    testfiles::ScopedEnvironment environment;
    environment.Set("TMPDIR", testfiles::FolderOutsideSystemFolders(std::filesystem::current_path()).string());
    testfiles::TemporaryFolder folder;
    folder.Write("big.bin", std::string(100, 'x'));
    folder.Write("small.bin", std::string(10, 'x'));
    const std::u16string root = platform::ToWindowsPath(folder.path());

    auto& extensions = Filter({u"C:\\Data"}, {}, {u"doc", u"pdf"});
    EXPECT_TRUE(extensions.IsFileToBackup(u"C:\\Data\\a.DOC", true));
    EXPECT_FALSE(extensions.IsFileToBackup(u"C:\\Data\\README", true));
    EXPECT_FALSE(extensions.IsFileToBackup(u"C:\\Data\\a.txt", true));

    auto& sized = Filter({root}, {}, {}, 50);
    EXPECT_FALSE(sized.IsFileToBackup(root + u"\\big.bin", true));
    EXPECT_TRUE(sized.IsFileToBackup(root + u"\\small.bin", true));
    // A size the caller has just read is the one compared; the file is not opened for it.
    EXPECT_TRUE(sized.IsFileToBackup(root + u"\\big.bin", true, 10));
    EXPECT_FALSE(sized.IsFileToBackup(root + u"\\small.bin", true, 100));
    EXPECT_FALSE(sized.IsFileToBackup(root + u"\\gone.bin", true, 100));
    EXPECT_TRUE(sized.IsFileToBackup(root + u"\\gone.bin", true));
    auto& unlimited = Filter({root}, {}, {}, 0);
    EXPECT_TRUE(unlimited.IsFileToBackup(root + u"\\big.bin", true));
    EXPECT_EQ(GetFileSize(root + u"\\big.bin"), 100);
    EXPECT_EQ(GetFileSize(root + u"\\missing.bin"), 0);
}

// Exclusions that name a file, a folder with or without its separator, a prefix of a
// sibling's name or a name in another case, made and dropped between two files of one folder
// as a crawl goes: each file of the folder is judged with the exclusions in force for it.
TEST(PathExclusions, ExclusionsChangedBetweenFilesOfOneFolderDecideEachFileAfterTheChange) {
    struct Step {
        std::vector<std::u16string> excluded;
        std::u16string path;
        bool backedUp;
    };
    const std::vector<Step> steps = {
        {{}, u"C:\\Data\\a\\b.txt", true},
        {{u"C:\\Data\\a\\b.txt"}, u"C:\\Data\\a\\b.txt", false},
        {{u"C:\\Data\\a\\b.txt"}, u"C:\\Data\\a\\b.txt2", true},
        {{u"C:\\Data\\a\\b.txt"}, u"C:\\Data\\a\\B.txt", true},
        {{u"C:\\Data\\a\\b.txt"}, u"C:\\Data\\a\\c.txt", true},
        {{}, u"C:\\Data\\a\\b.txt", true},
        {{u"C:\\Data\\a\\b.txt\\"}, u"C:\\Data\\a\\b.txt", true},
        {{u"C:\\Data\\a\\b"}, u"C:\\Data\\a\\bc\\x.txt", true},
        {{u"C:\\Data\\a\\b"}, u"C:\\Data\\a\\b\\x.txt", false},
        {{u"C:\\Data\\a\\b"}, u"C:\\Data\\a\\b", false},
        {{u"C:\\Data\\a\\b\\"}, u"C:\\Data\\a\\bc\\x.txt", true},
        {{u"C:\\Data\\a\\b\\"}, u"C:\\Data\\a\\b\\x.txt", false},
        {{u"C:\\Data\\a\\b\\"}, u"C:\\Data\\a\\B\\x.txt", true},
        {{}, u"C:\\Data\\a\\b\\x.txt", true},
        {{u"C:\\Data\\a"}, u"C:\\Data\\a\\b\\x.txt", false},
        {{u"C:\\Data\\a\\b\\x.txt", u"C:\\Data\\a\\b\\y.txt"}, u"C:\\Data\\a\\b\\y.txt", false},
        {{u"C:\\Data\\a\\b\\x.txt"}, u"C:\\Data\\a\\b\\y.txt", true},
        {{u"C:\\Data\\a\\b\\x.txt"}, u"C:\\Data\\a\\b\\x.txt", false},
        {{u"C:\\Data\\a\\b\\x.txt"}, u"C:\\Data\\a\\b\\", true},
        {{u"C:\\Data\\a\\b\\"}, u"C:\\Data\\a\\b\\", false},
    };
    for (const bool otherFolderBetween : {false, true}) {
        for (const Step& step : steps) {
            SCOPED_TRACE(ExclusionText(step.path) + (otherFolderBetween ? " after another folder" : ""));
            auto& filter = Filter({u"C:\\Data"}, step.excluded);
            if (otherFolderBetween)
                filter.IsFileToBackup(u"C:\\Data\\elsewhere\\z.txt", true);
            EXPECT_EQ(filter.IsFileToBackup(step.path, true), step.backedUp);
            EXPECT_EQ(filter.IsFileToBackup(step.path, true), step.backedUp);
        }
    }
}

TEST(PathExclusions, UserExclusionsWaitForTheNextRebuild) {
    FileFilterSettings settings;
    settings.FoldersToBackup = {u"C:\\Data"};
    auto& manager = PathCompositeManager::Instance();
    manager.ApplySettings(settings);
    manager.RebuildExclusions();
    settings.ExcludeFolders = {u"C:\\Data\\Old"};
    manager.ApplySettings(settings);
    EXPECT_TRUE(manager.IsFileToBackup(u"C:\\Data\\Old\\a.txt", true));
    manager.RebuildExclusions();
    EXPECT_FALSE(manager.IsFileToBackup(u"C:\\Data\\Old\\a.txt", true));
    const auto exclusions = manager.Exclusions();
    EXPECT_EQ(exclusions.back(), u"C:\\Data\\Old");
}


FileFilterSettings OnlyExtension(const char16_t* extension) {
    FileFilterSettings settings;
    settings.FoldersToBackup = {u"C:\\Data"};
    settings.ExtensionsToBackupOnlyNoDotLowercase = {extension};
    return settings;
}

// Filters judged one after another on one thread, a filter made where a destroyed one
// stood, and settings changed on another thread while two threads judge: each verdict
// is made with the lists in force for its own filter, and a change is seen once made.
TEST(PathExclusions, EachVerdictUsesTheListsInForceForItsOwnFilter) {
    std::optional<PathCompositeManager> filter;
    filter.emplace();
    const void* const where = &*filter;
    filter->ApplySettings(OnlyExtension(u"doc"));
    filter->RebuildExclusions();
    EXPECT_TRUE(filter->IsFileToBackup(u"C:\\Data\\sub\\a.doc", true));
    filter.reset();
    filter.emplace();
    ASSERT_EQ(&*filter, where);
    filter->ApplySettings(OnlyExtension(u"txt"));
    filter->RebuildExclusions();
    EXPECT_FALSE(filter->IsFileToBackup(u"C:\\Data\\sub\\a.doc", true));
    EXPECT_TRUE(filter->IsFileToBackup(u"C:\\Data\\sub\\a.txt", true));

    PathCompositeManager other;
    other.ApplySettings(OnlyExtension(u"doc"));
    other.RebuildExclusions();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(other.IsFileToBackup(u"C:\\Data\\sub\\a.doc", true));
        EXPECT_FALSE(filter->IsFileToBackup(u"C:\\Data\\sub\\a.doc", true));
    }

    // One writer flips the lists; two judges ask about one folder's files meanwhile,
    // and once the writer is done both see its last lists.
    std::atomic<bool> written{false};
    std::atomic<int> failures{0};
    const auto judge = [&](const char16_t* name) {
        const std::u16string path = std::u16string(u"C:\\Data\\sub\\") + name;
        while (!written.load())
            filter->IsFileToBackup(path, true);
        const bool wanted = std::u16string_view(name).ends_with(u".txt");
        if (filter->IsFileToBackup(path, true) != wanted)
            ++failures;
    };
    std::thread first(judge, u"a.doc");
    std::thread second(judge, u"b.txt");
    for (int i = 0; i < 2000; ++i)
        filter->ApplySettings(OnlyExtension(i % 2 == 0 ? u"doc" : u"txt"));
    written = true;
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace tvn::crawler
