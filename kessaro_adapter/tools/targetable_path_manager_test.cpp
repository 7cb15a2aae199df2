/*
 * Checks which paths the backup may take, under the default rule and under the excluding edition
 * "TRENNICK", against real files, links and pipes in temporary folders. Each test sets the
 * branding option and then has a new manager made, since a manager picks its rule from that option
 * when it is constructed. The manager's answer for a full path is the reference: the shortcuts of
 * FolderCheck, by kind or by name alone, must agree with it wherever they decide. Tests that need
 * a drive's root use a fake machine whose "D:" is the folder media/BACKUP.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/test_support/scoped_branding.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/targetable_path_manager.h"
#include "kessaro_adapter/tools/test_support/fake_machine.h"
#include "platform/text/file_names.h"

namespace tvn::tools {
namespace {

using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

class TargetablePathManagerTest : public ::testing::Test {
protected:
    // The manager is process-wide: kept, it would carry this test's branding and excluded folders
    // into the next one.
    void TearDown() override { TargetablePathManager::release(); }
    // The order matters: the option is set first because the constructor reads it, and the old
    // manager is released because instance() would otherwise hand it out again with its former
    // rule.
    std::shared_ptr<TargetablePathManager> managerFor(const std::u16string& branding) {
        options::setBranding(branding);
        TargetablePathManager::release();
        return TargetablePathManager::instance();
    }
    // A folder's entries, each with its path named as the driver names it: the folder, one
    // "/" unless it ends with one, the converted name.
    static std::optional<std::vector<std::pair<std::u16string, platform::NamedEntry>>>
    listedChildren(const std::u16string& folder) {
        // The folder must not be empty, as back() needs a last unit. "D:" becomes "D:/" and "D:/"
        // stays as it is, so both name a child "D:/name".
        std::u16string prefix = folder;
        if (prefix.back() != u'/')
            prefix.push_back(u'/');
        auto listed = platform::ListFolderSorted(toNativePath(folder));
        if (!listed)
            return std::nullopt;
        std::vector<std::pair<std::u16string, platform::NamedEntry>> children;
        // std::move is only a cast: both arguments are evaluated before the pair is built, so the
        // name is converted before the entry is moved from.
        for (platform::NamedEntry& entry : *listed)
            children.emplace_back(prefix + platform::FileNameToUtf16(entry.name), std::move(entry));
        return children;
    }
    testing::ScopedBranding branding{options::getBranding()};
    TemporaryFolder temp;
};

TEST_F(TargetablePathManagerTest, TheExcludingEditionRefusesOnlyItsFolders) {
    WriteWholeFile(temp.Narrow("Data/file.txt"), "x");
    // A second folder that differs only in case, so the test needs a case-sensitive file system.
    WriteWholeFile(temp.Narrow("data/other.txt"), "x");
    ::mkfifo(temp.Narrow("pipe").c_str(), 0600);
    auto manager = managerFor(u"TRENNICK");
    std::u16string excluded = temp.Wide("Data");
    // The exclusion is written with backslashes, so refusing the folder below takes a comparison
    // that holds both separators equal.
    std::replace(excluded.begin(), excluded.end(), u'/', u'\\');
    manager->addExcludedFolder(excluded);

    EXPECT_FALSE(manager->isTargetable(temp.Wide("Data")));
    EXPECT_TRUE(manager->isTargetable(temp.Wide("data")));          // case differs
    EXPECT_TRUE(manager->isTargetable(temp.Wide("Data/file.txt"))); // the folder itself is refused
    EXPECT_FALSE(manager->isTargetable(temp.Wide("missing")));
    EXPECT_FALSE(manager->isTargetable(temp.Wide("pipe"))); // neither folder nor file
    // With the list empty only the kind of item counts, and "Data" is a folder.
    manager->resetExcludedFolder();
    EXPECT_TRUE(manager->isTargetable(temp.Wide("Data")));
}

TEST_F(TargetablePathManagerTest, TheDefaultRuleRefusesSystemLinkedAndLockItems) {
    WriteWholeFile(temp.Narrow("~lock.tmp"), "x");
    WriteWholeFile(temp.Narrow("hidden.txt"), "x");
    WriteWholeFile(temp.Narrow("~visible.txt"), "x");
    WriteWholeFile(temp.Narrow("plain.txt"), "x");
    ASSERT_TRUE(FileSystemTools::setHidden(temp.Wide("~lock.tmp")));
    ASSERT_TRUE(FileSystemTools::setHidden(temp.Wide("hidden.txt")));
    ::symlink(temp.Narrow("plain.txt").c_str(), temp.Narrow("link").c_str());
    ::mkfifo(temp.Narrow("pipe").c_str(), 0600);
    auto manager = managerFor(u"HALVORY");

    struct Case {
        std::string path;
        bool expected;
    };
    // The hidden mark refuses only together with a leading "~": "hidden.txt" has the mark alone
    // and "~visible.txt" the name alone, so both are taken. The link leads to a file that is
    // itself taken, so its refusal comes from the link and not from its target.
    const Case cases[] = {
        {"~lock.tmp", false},   {"hidden.txt", true},
        {"~visible.txt", true}, {"plain.txt", true},
        {"link", false},        {"pipe", false},
        {"missing", false},     {"", true} /* the folder */,
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager->isTargetable(temp.Wide(c.path)), c.expected) << c.path;
    // Whatever its attributes say, the system folder is refused by device and inode, so another
    // spelling of its path does not get round the rule.
    EXPECT_FALSE(manager->isTargetable(FileSystemTools::getWindowsDirectory()));
    EXPECT_FALSE(manager->isTargetable(u"/usr"));
}

TEST_F(TargetablePathManagerTest, TheOfficeCacheIsRefusedOnlyAtADriveRoot) {
    testing::FakeMachine machine;
    machine.mountStandardDrives();
    std::filesystem::create_directories(machine.mountPoint("media/BACKUP/MSOCache"));
    std::filesystem::create_directories(machine.mountPoint("media/BACKUP/Data/MSOCache"));
    auto manager = managerFor(u"HALVORY");
    EXPECT_FALSE(manager->isTargetable(u"D:/MSOCache"));
    EXPECT_FALSE(manager->isTargetable(u"D:/msocache"));
    // The rule compares the end of the path with ":/MSOCache". Here the last ten characters are
    // "a/MSOCache", and "a" against ":" ends the match.
    EXPECT_TRUE(manager->isTargetable(u"D:/Data/MSOCache"));
}

TEST_F(TargetablePathManagerTest, ExclusionsNeedTheExcludingEdition) {
    auto manager = managerFor(u"HALVORY");
    try {
        manager->addExcludedFolder(u"C:/Data");
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "addExcludedFolder not supported for this branding");
    }
    EXPECT_THROW(manager->resetExcludedFolder(), std::runtime_error);
    // An empty branding throws before any member is changed, so the manager keeps the rule it had.
    EXPECT_THROW(manager->setBranding(u""), std::runtime_error);
}

TEST_F(TargetablePathManagerTest, TheRuleStaysUntilTheManagerIsReleased) {
    WriteWholeFile(temp.Narrow("~lock"), "x");
    ASSERT_TRUE(FileSystemTools::setHidden(temp.Wide("~lock")));
    auto manager = managerFor(u"HALVORY");
    // Changes the option alone; the manager that exists took its rule at construction and does not
    // look at the option again.
    options::setBranding(u"TRENNICK");
    EXPECT_EQ(TargetablePathManager::instance(), manager);
    EXPECT_FALSE(TargetablePathManager::instance()->isTargetable(temp.Wide("~lock")));
    TargetablePathManager::release();
    // The new manager has no excluded folders yet, so any plain file is taken, a hidden lock file
    // too.
    EXPECT_TRUE(TargetablePathManager::instance()->isTargetable(temp.Wide("~lock")));
    EXPECT_FALSE(manager->isTargetable(temp.Wide("~lock"))); // holders keep the old one
}

TEST_F(TargetablePathManagerTest, AFolderCheckJudgesChildrenAsTheManagerDoes) {
    WriteWholeFile(temp.Narrow("~lock.tmp"), "x");
    WriteWholeFile(temp.Narrow("hidden.txt"), "x");
    WriteWholeFile(temp.Narrow("~visible.txt"), "x");
    WriteWholeFile(temp.Narrow(".dotted"), "x");
    WriteWholeFile(temp.Narrow("sub/file.txt"), "x");
    ASSERT_TRUE(FileSystemTools::setHidden(temp.Wide("~lock.tmp")));
    ASSERT_TRUE(FileSystemTools::setHidden(temp.Wide("hidden.txt")));
    ::symlink(temp.Narrow("hidden.txt").c_str(), temp.Narrow("link").c_str());
    ::mkfifo(temp.Narrow("pipe").c_str(), 0600);
    const std::u16string system = FileSystemTools::getWindowsDirectory();

    // The link sets the editions apart: the default rule refuses it for being a link, while
    // "TRENNICK" follows it with stat to hidden.txt and takes it.
    for (const std::u16string edition : {u"HALVORY", u"TRENNICK"}) {
        auto manager = managerFor(edition);
        // The check holds a plain reference to the manager, so the shared pointer must outlive it.
        const FolderCheck check = manager->checkFolder(temp.Wide(""));
        for (const char* name : {"~lock.tmp", "hidden.txt", "~visible.txt", ".dotted", "sub",
                                 "link", "pipe", "missing"}) {
            EXPECT_EQ(check.isTargetable(temp.Wide(name)), manager->isTargetable(temp.Wide(name)))
                << name;
        }
        // Here the child is the system folder itself, whose identity the check looks up only once
        // a child has to be examined.
        const FolderCheck systemParent = manager->checkFolder(parentPath(system));
        EXPECT_EQ(systemParent.isTargetable(system), manager->isTargetable(system));

        // Judged from the kind a listing gave, without the entry examined again.
        const auto listed = platform::ListFolderSorted(temp.Narrow(""));
        ASSERT_TRUE(listed);
        // Four files, the sub-folder, the link and the pipe; marking files hidden must add no
        // entry of its own.
        ASSERT_EQ(listed->size(), 7u);
        for (const platform::NamedEntry& entry : *listed) {
            const std::u16string child = temp.Wide(entry.name);
            EXPECT_EQ(check.isTargetable(child, temp.Narrow(entry.name), entry.type),
                      manager->isTargetable(child))
                << entry.name;
        }
    }
}

// A listed child judged from its name and kind gets the answer examining it would give:
// at a drive's root and below one, for names alike but for case or a byte, lock-file names,
// names that are no UTF-8, links and pipes, in both editions.
TEST_F(TargetablePathManagerTest, AListedChildJudgedByItsNameIsJudgedAsTheManagerDoes) {
    testing::FakeMachine machine;
    machine.mountStandardDrives();
    const std::string root = machine.mountPoint("media/BACKUP");
    std::filesystem::create_directories(root + "/Data");
    // "MSOCach\xFF" has the cache name's eight bytes but differs in the last one, and
    // "MSOCach\xC3\xA9" has eight characters in nine bytes. Neither is the cache, so both must be
    // taken.
    const char* const files[] = {"MSOCache", "msocache", "MSOCACHE", "MSOCach", "MSOCachex",
                                 "xMSOCache", "MSOCach\xC3\xA9", "MSOCach\xFF", "~lock", "~",
                                 "~hidden", "a~", "\xFF~", "~\xFF", "plain.txt", "a\\b"};
    for (const char* folder : {"", "/Data"}) {
        for (const char* name : files)
            WriteWholeFile(root + folder + "/" + name, "x");
        ASSERT_TRUE(FileSystemTools::setHidden(
            fromUtf8(std::string("D:") + folder + "/~hidden")));
        ::symlink("plain.txt", (root + folder + "/link").c_str());
        ::mkfifo((root + folder + "/pipe").c_str(), 0600);
    }
    for (const std::u16string edition : {u"HALVORY", u"TRENNICK"}) {
        auto manager = managerFor(edition);
        // Named as the driver names the children of each: "D:" + "/" + name and so on.
        for (const std::u16string folder : {u"D:", u"D:/", u"D:/Data"}) {
            const FolderCheck check = manager->checkFolder(folder);
            const auto listed = listedChildren(folder);
            ASSERT_TRUE(listed);
            int judgedByName = 0;
            for (const auto& [child, entry] : *listed) {
                const std::optional<bool> verdict = check.verdictFromListing(entry.name, entry.type);
                if (!verdict)
                    continue;
                ++judgedByName;
                EXPECT_EQ(*verdict, manager->isTargetable(child)) << entry.name;
                EXPECT_EQ(*verdict, check.isTargetable(child, toNativePath(child), entry.type))
                    << entry.name;
            }
            // Only the lock-file names and the sub-folder are left to be examined.
            EXPECT_EQ(judgedByName, edition == u"HALVORY" ? 14 : 0);
        }
    }
}

// Every name a listing may give, judged from its name and kind where that decides, gets the
// manager's answer for its path: every case of the cache folder's name, at a drive's root
// written every way and below it (under a folder whose name ends with ":" too), lock-file
// names hidden or not with "~" first or elsewhere, names that are no UTF-8 or carry encoded
// surrogates, four-byte characters, the longest names, folders, links and pipes.
TEST_F(TargetablePathManagerTest, EveryListedNameIsJudgedAsItsPathIs) {
    testing::FakeMachine machine;
    machine.mountStandardDrives();
    const std::string root = machine.mountPoint("media/BACKUP");
    std::vector<std::string> names;
    // Each of the eight bits puts one letter in upper case, which gives all 256 spellings: variant
    // 5 (binary 101) changes the first and third letters to "MsOcache". They lie side by side only
    // on a case-sensitive file system.
    for (unsigned variant = 0; variant < 256; ++variant) {
        std::string name = "msocache";
        for (std::size_t at = 0; at < name.size(); ++at) {
            if ((variant >> at) & 1)
                name[at] = static_cast<char>(name[at] - 'a' + 'A');
        }
        names.push_back(name);
    }
    // "a\~b" is a single name on disk, although the path rule treats a backslash as a separator.
    // Its first byte is no "~", so it must not count as a lock file.
    for (const char* name :
         {"MSOCache ", " MSOCache", "MSOCache.", "MSOCach", "MSOCachee", "MSOCach\xC5\x9A",
          "M\xC5\x9AOCache", "\xED\xA0\x80", "\xED\xA0\x80~", "~\xED\xA0\x80", "\xF0\x9F\x98\x80",
          "~\xF0\x9F\x98\x80", "\xFF", "\xFE~", "~", "~~", "a~", "a~b", "~.x", ".~x", ".hidden",
          "a\\~b", "\\~", "~\\", ":", "x:", "MSOCache:"})
        names.push_back(name);
    // 255 bytes is the usual limit for a name on Linux file systems; the three names put "~"
    // nowhere, first and last.
    names.push_back(std::string(255, 'a'));
    names.push_back("~" + std::string(254, 'b'));
    names.push_back(std::string(254, 'c') + "~");
    // A child of "/X:" is named "D:/X:/msocache", which ends with ":/MSOCache" just as one at the
    // drive's root does. The path rule refuses it, so the shortcut by name must refuse it too.
    for (const char* folder : {"", "/Data", "/Deep/MSOCache", "/X:", "/Other/Y:"}) {
        std::filesystem::create_directories(root + folder);
        for (const std::string& name : names) {
            const std::string path = root + folder + "/" + name;
            WriteWholeFile(path, "x");
            // Every other name hidden, so the hidden mark decides for some lock-file names.
            if (name.size() % 2 == 0) {
                ASSERT_TRUE(attributes::setHidden(path)) << name;
            }
        }
        ::mkdir((root + folder + "/sub").c_str(), 0700);
        ::symlink("sub", (root + folder + "/link").c_str());
        ::symlink("missing", (root + folder + "/dangling").c_str());
        ::mkfifo((root + folder + "/pipe").c_str(), 0600);
    }
    for (const std::u16string edition : {u"HALVORY", u"TRENNICK"}) {
        auto manager = managerFor(edition);
        for (const std::u16string folder :
             {u"D:", u"D:/", u"d:", u"d:/", u"D:/Data", u"D:/Data/", u"D:/Deep/MSOCache", u"D:/X:",
              u"D:/X:/", u"D:/Other/Y:"}) {
            const FolderCheck check = manager->checkFolder(folder);
            const auto listed = listedChildren(folder);
            ASSERT_TRUE(listed);
            // The four are the sub-folder, two links and the pipe. The drive's root lists more,
            // namely the folders made for the other cases, hence no exact count.
            ASSERT_GE(listed->size(), names.size() + 4);
            std::size_t judgedByName = 0;
            std::size_t refusedFiles = 0;
            for (const auto& [child, entry] : *listed) {
                const bool byPath = manager->isTargetable(child);
                // Counts plain files only: the default rule refuses links and pipes as well, and
                // they would blur the total checked below.
                refusedFiles += entry.type == platform::EntryType::File && !byPath;
                EXPECT_EQ(check.isTargetable(child, toNativePath(child), entry.type), byPath)
                    << entry.name;
                const std::optional<bool> verdict = check.verdictFromListing(entry.name, entry.type);
                if (!verdict)
                    continue;
                ++judgedByName;
                EXPECT_EQ(*verdict, byPath) << platform::Utf16ToFileName(folder) << " " << entry.name;
            }
            // Everything but the lock-file names and the folder, in the default rule.
            std::size_t lockNames = 0;
            for (const std::string& name : names)
                lockNames += name.front() == '~';
            // The three are the two links and the pipe. With 286 names, 7 of them beginning with
            // "~", that gives 286 + 3 - 7 = 282.
            EXPECT_EQ(judgedByName, edition == u"HALVORY" ? names.size() + 3 - lockNames : 0)
                << platform::Utf16ToFileName(folder);
            // The cache folder's every case where its path ends with ":/", and the hidden
            // lock-file names, are what the default rule refuses of the plain files.
            std::size_t hiddenLockNames = 0;
            for (const std::string& name : names)
                hiddenLockNames += name.front() == '~' && name.size() % 2 == 0;
            const bool endsWithDrive = folder.ends_with(u":/") || folder.ends_with(u':');
            // Three names begin with "~" and have an even number of bytes ("~~" is one), so
            // "D:/Data" gives 3 refusals and "D:/X:" gives 3 + 256 = 259. The other edition has no
            // excluded folders here and refuses no file.
            EXPECT_EQ(refusedFiles, edition == u"HALVORY" ? hiddenLockNames + (endsWithDrive ? 256 : 0) : 0)
                << platform::Utf16ToFileName(folder);
        }
    }
}

// The branding set again on the manager a check was made from, either way and back: the
// check judges by the rule in use when it is asked, from the name or by examining.
TEST_F(TargetablePathManagerTest, AFolderCheckFollowsTheBrandingSetAfterItWasMade) {
    WriteWholeFile(temp.Narrow("plain.txt"), "x");
    WriteWholeFile(temp.Narrow("~lock"), "x");
    ASSERT_TRUE(FileSystemTools::setHidden(temp.Wide("~lock")));
    WriteWholeFile(temp.Narrow("Excluded/in.txt"), "x");
    ::symlink("plain.txt", temp.Narrow("link").c_str());
    auto manager = managerFor(u"HALVORY");
    const std::u16string editions[] = {u"HALVORY", u"TRENNICK", u"HALVORY", u"TRENNICK"};
    for (const std::u16string made : {u"HALVORY", u"TRENNICK"}) {
        manager->setBranding(made);
        // Made under "TRENNICK", the check skips reading the folder and its fields keep their
        // defaults. Asked later under the default rule, verdictFromListing then decides nothing
        // and each child that is neither link nor pipe is examined, which is slower but gives the
        // same answers.
        const FolderCheck check = manager->checkFolder(temp.Wide(""));
        for (const std::u16string& asked : editions) {
            manager->setBranding(asked);
            if (asked == u"TRENNICK") {
                // Both calls throw in the other edition, hence the condition. The list survives a
                // change of branding, so without the reset it would gain a duplicate each round.
                manager->resetExcludedFolder();
                manager->addExcludedFolder(temp.Wide("Excluded"));
            }
            const auto listed = listedChildren(temp.Wide(""));
            ASSERT_TRUE(listed);
            // The two files, the link and the folder "Excluded".
            ASSERT_EQ(listed->size(), 4u);
            for (const auto& [child, entry] : *listed) {
                const bool byPath = manager->isTargetable(child);
                EXPECT_EQ(check.isTargetable(child, toNativePath(child), entry.type), byPath)
                    << entry.name;
                if (const auto verdict = check.verdictFromListing(entry.name, entry.type)) {
                    EXPECT_EQ(*verdict, byPath) << entry.name;
                }
            }
        }
    }
}

TEST_F(TargetablePathManagerTest, AFolderCheckSeesChildrenChangedAfterItWasMade) {
    WriteWholeFile(temp.Narrow("gone.txt"), "x");
    WriteWholeFile(temp.Narrow("target.txt"), "x");
    auto manager = managerFor(u"HALVORY");
    const FolderCheck check = manager->checkFolder(temp.Wide(""));
    // Asked once before the changes, so that an answer remembered for this name would show up as a
    // wrong one below.
    ASSERT_TRUE(check.isTargetable(temp.Wide("gone.txt")));

    WriteWholeFile(temp.Narrow("~lock"), "x");
    ASSERT_TRUE(FileSystemTools::setHidden(temp.Wide("~lock")));
    WriteWholeFile(temp.Narrow("new.txt"), "x");
    ::unlink(temp.Narrow("gone.txt").c_str());
    ::symlink(temp.Narrow("target.txt").c_str(), temp.Narrow("gone.txt").c_str());
    ::mkfifo(temp.Narrow("pipe").c_str(), 0600);

    // This file did not exist when the check was made; its status and hidden mark are read only
    // now.
    EXPECT_FALSE(check.isTargetable(temp.Wide("~lock")));
    EXPECT_TRUE(check.isTargetable(temp.Wide("new.txt")));
    EXPECT_FALSE(check.isTargetable(temp.Wide("gone.txt"))); // now a link
    EXPECT_FALSE(check.isTargetable(temp.Wide("pipe")));
}

} // namespace
} // namespace tvn::tools
