/*
 * Checks how sync options answer for a folder and when two policies count as equal.
 * CCacheSyncOption is asked whether a folder can sync and whether it should. Its answer comes from
 * the folder's kind and id, together with rules the tests push into its e-mail and file policies.
 * The category rules and the equality checks work on the policy objects directly.
 */
#include "tessaro/sync/cache_sync_option.h"
#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>

namespace {

using tvnItem::CFolder;
using namespace tvnSync;

// The kind is a set of bits, so one folder can be mail and file at once, as with 0x202. The id is
// the text that the folder rules' paths are matched against.
CFolder FolderOf(int kind, const std::u16string& id = u"folder") {
    CFolder folder;
    folder.SetcId(id);
    folder.SetcItemType(kind);
    return folder;
}

CConfigurableFolder Rule(const std::u16string& path, bool can, bool should) {
    CConfigurableFolder rule;
    rule.cPath = path;
    rule.cCanSync = can;
    rule.cShouldSync = should;
    return rule;
}

TEST(PoliciesTest, WithoutRulesEveryFolderMayGoAndOnlyFileFoldersAreNotSelectedByDefault) {
    const CCacheSyncOption option;
    struct Case {
        int kind;
        bool should;
    };
    // 0x200 alone is not selected by default, but 0x202 is, because its added mail bit is selected
    // without any rule.
    const Case cases[] = {{0x2, true},    {0x4, true},   {0x20, true},   {0x40, true},
                          {0x80, true},   {0x800, true}, {0x4000, true}, {0x400, true},
                          {0x200, false}, {0x202, true}};
    for (const Case& c : cases) {
        const CFolder folder = FolderOf(c.kind);
        EXPECT_TRUE(option.CanISyncThisFolder(folder)) << c.kind;
        EXPECT_EQ(option.ShouldISyncThisFolder(folder), c.should) << c.kind;
    }
}

TEST(PoliciesTest, KindRulesAndFolderRulesDecideWithTheLastMatchingRule) {
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("SYNC_POLICY_ROOT", "/data");
    CCacheSyncOption option;
    // The braces fill cShouldSync, then cCanSync, then the kind, the reverse of the can and should
    // order that Rule takes.
    option.GetEmailPolicy().cKindRules.push_back({false, false, tvnItem::kKindContact});
    auto& rules = option.GetFilePolicy().GetPolicyGroup().cFolderRules;
    // With the variable set, this path expands to /data/docs, the same as the next rule's. The
    // later rule must win, so /data/docs can sync.
    rules.push_back(Rule(u"%SYNC_POLICY_ROOT%/docs", false, true));
    rules.push_back(Rule(u"/data/docs", true, true));
    rules.push_back(Rule(u"/data/locked", false, false));
    rules.push_back(Rule(u"%NO_SUCH_VARIABLE_HERE%/x", false, true));

    struct Case {
        int kind;
        const char16_t* id;
        bool can;
        bool should;
    };
    // For folders with both bits, can follows the file rule: no for 0x202, yes for 0x204 although
    // contacts are barred. Should is true when either side says so.
    const Case cases[] = {
        {0x4, u"contacts", false, false},
        {0x2, u"mail", true, true},
        {0x200, u"/data/docs", true, true},
        {0x200, u"/data/locked", false, false},
        {0x200, u"/data/elsewhere", true, false},
        // An unexpanded reference stays as written and matches only itself.
        {0x200, u"/x", true, false},
        {0x200, u"%NO_SUCH_VARIABLE_HERE%/x", false, true},
        // Mail and file bits together: the e-mail answer first, then the file rule's.
        {0x202, u"/data/locked", false, true},
        {0x204, u"/data/docs", true, true},
    };
    for (const Case& c : cases) {
        const CFolder folder = FolderOf(c.kind, c.id);
        EXPECT_EQ(option.CanISyncThisFolder(folder), c.can) << c.kind;
        EXPECT_EQ(option.ShouldISyncThisFolder(folder), c.should) << c.kind;
    }
}

TEST(PoliciesTest, CategoryRulesOnlyRestrictTheirOwnCategory) {
    CFilePolicyGroup group;
    EXPECT_TRUE(group.IsCategoryAllowed(CategoryMusic));
    // The fields are the unused number, selected, allowed and category. Music is thus selected but
    // barred, and video the other way round, which shows that the two answers are independent.
    group.cCategoryRules.push_back({0, true, false, CategoryMusic});
    group.cCategoryRules.push_back({0, false, true, CategoryVideo});
    EXPECT_FALSE(group.IsCategoryAllowed(CategoryMusic));
    EXPECT_TRUE(group.IsCategorySelected(CategoryMusic));
    EXPECT_TRUE(group.IsCategoryAllowed(CategoryVideo));
    EXPECT_FALSE(group.IsCategorySelected(CategoryVideo));
    EXPECT_TRUE(group.IsCategoryAllowed(CategoryPictures));
}

TEST(PoliciesTest, EqualityComparesWhatEachPolicyCounts) {
    CDesktopPolicy desktop;
    CDesktopPolicy otherDesktop;
    EXPECT_TRUE(desktop.IsEqual(otherDesktop));
    otherDesktop.SetBookmarkBrowser(BrowserFirefox);
    EXPECT_FALSE(desktop.IsEqual(otherDesktop));
    // Copying back removes the browser difference, so that the next check depends on the logging
    // switch alone.
    otherDesktop = desktop;
    otherDesktop.cLogging.cSwitch4 = true;
    EXPECT_FALSE(desktop.IsEqual(otherDesktop));
    otherDesktop.cLogging.cSwitch4 = false;
    otherDesktop.cLogging.cSwitch10 = true;
    EXPECT_TRUE(desktop.IsEqual(otherDesktop)) << "the seventh logging switch is not compared";

    CEmailPolicy email;
    CEmailPolicy otherEmail;
    otherEmail.SetOutlookAllowed(false);
    otherEmail.SetEnabled(false);
    EXPECT_TRUE(email.IsEqual(otherEmail)) << "switches are not compared";
    // One default rule is enough, since the other list is empty.
    otherEmail.cKindRules.push_back({});
    EXPECT_FALSE(email.IsEqual(otherEmail));

    CFilePolicy file;
    CFilePolicy otherFile;
    otherFile.SetEnabled(false);
    EXPECT_FALSE(file.IsEqual(otherFile));
    otherFile = file;
    otherFile.GetPolicyGroup().cFolderRules.push_back(Rule(u"/a", true, true));
    EXPECT_FALSE(file.IsEqual(otherFile));
    file.SetPolicyGroup(otherFile.GetPolicyGroup());
    EXPECT_TRUE(file.IsEqual(otherFile));
}

} // namespace
