#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/test_support/scoped_branding.h"
#include "kessaro_adapter/tools/engine_path.h"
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
    void TearDown() override { TargetablePathManager::release(); }
    std::shared_ptr<TargetablePathManager> managerFor(const std::u16string& branding) {
        options::setBranding(branding);
        TargetablePathManager::release();
        return TargetablePathManager::instance();
    }
    testing::ScopedBranding branding{options::getBranding()};
    TemporaryFolder temp;
};

TEST_F(TargetablePathManagerTest, TheExcludingEditionRefusesOnlyItsFolders) {
    WriteWholeFile(temp.Narrow("Data/file.txt"), "x");
    WriteWholeFile(temp.Narrow("data/other.txt"), "x");
    ::mkfifo(temp.Narrow("pipe").c_str(), 0600);
    auto manager = managerFor(u"TRENNICK");
    std::u16string excluded = temp.Wide("Data");
    std::replace(excluded.begin(), excluded.end(), u'/', u'\\');
    manager->addExcludedFolder(excluded);

    EXPECT_FALSE(manager->isTargetable(temp.Wide("Data")));
    EXPECT_TRUE(manager->isTargetable(temp.Wide("data")));          // case differs
    EXPECT_TRUE(manager->isTargetable(temp.Wide("Data/file.txt"))); // the folder itself is refused
    EXPECT_FALSE(manager->isTargetable(temp.Wide("missing")));
    EXPECT_FALSE(manager->isTargetable(temp.Wide("pipe"))); // neither folder nor file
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
    const Case cases[] = {
        {"~lock.tmp", false},   {"hidden.txt", true},
        {"~visible.txt", true}, {"plain.txt", true},
        {"link", false},        {"pipe", false},
        {"missing", false},     {"", true} /* the folder */,
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager->isTargetable(temp.Wide(c.path)), c.expected) << c.path;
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
    EXPECT_THROW(manager->setBranding(u""), std::runtime_error);
}

TEST_F(TargetablePathManagerTest, TheRuleStaysUntilTheManagerIsReleased) {
    WriteWholeFile(temp.Narrow("~lock"), "x");
    ASSERT_TRUE(FileSystemTools::setHidden(temp.Wide("~lock")));
    auto manager = managerFor(u"HALVORY");
    options::setBranding(u"TRENNICK");
    EXPECT_EQ(TargetablePathManager::instance(), manager);
    EXPECT_FALSE(TargetablePathManager::instance()->isTargetable(temp.Wide("~lock")));
    TargetablePathManager::release();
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

    for (const std::u16string edition : {u"HALVORY", u"TRENNICK"}) {
        auto manager = managerFor(edition);
        const FolderCheck check = manager->checkFolder(temp.Wide(""));
        for (const char* name : {"~lock.tmp", "hidden.txt", "~visible.txt", ".dotted", "sub",
                                 "link", "pipe", "missing"}) {
            EXPECT_EQ(check.isTargetable(temp.Wide(name)), manager->isTargetable(temp.Wide(name)))
                << name;
        }
        const FolderCheck systemParent = manager->checkFolder(parentPath(system));
        EXPECT_EQ(systemParent.isTargetable(system), manager->isTargetable(system));

        // Judged from the kind a listing gave, without the entry examined again.
        const auto listed = platform::ListFolderSorted(temp.Narrow(""));
        ASSERT_TRUE(listed);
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
            std::u16string prefix = folder;
            if (prefix.back() != u'/')
                prefix.push_back(u'/');
            const auto listed = platform::ListFolderSorted(toNativePath(folder));
            ASSERT_TRUE(listed);
            int judgedByName = 0;
            for (const platform::NamedEntry& entry : *listed) {
                const std::u16string child = prefix + platform::FileNameToUtf16(entry.name);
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

TEST_F(TargetablePathManagerTest, AFolderCheckSeesChildrenChangedAfterItWasMade) {
    WriteWholeFile(temp.Narrow("gone.txt"), "x");
    WriteWholeFile(temp.Narrow("target.txt"), "x");
    auto manager = managerFor(u"HALVORY");
    const FolderCheck check = manager->checkFolder(temp.Wide(""));
    ASSERT_TRUE(check.isTargetable(temp.Wide("gone.txt")));

    WriteWholeFile(temp.Narrow("~lock"), "x");
    ASSERT_TRUE(FileSystemTools::setHidden(temp.Wide("~lock")));
    WriteWholeFile(temp.Narrow("new.txt"), "x");
    ::unlink(temp.Narrow("gone.txt").c_str());
    ::symlink(temp.Narrow("target.txt").c_str(), temp.Narrow("gone.txt").c_str());
    ::mkfifo(temp.Narrow("pipe").c_str(), 0600);

    EXPECT_FALSE(check.isTargetable(temp.Wide("~lock")));
    EXPECT_TRUE(check.isTargetable(temp.Wide("new.txt")));
    EXPECT_FALSE(check.isTargetable(temp.Wide("gone.txt"))); // now a link
    EXPECT_FALSE(check.isTargetable(temp.Wide("pipe")));
}

} // namespace
} // namespace tvn::tools
