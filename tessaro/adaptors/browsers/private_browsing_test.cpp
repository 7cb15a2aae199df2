/*
 * Drives the Internet Explorer launcher against a registry seeded from an export text and a
 * temporary folder on disk, then checks both. Seed builds the export from SeedParts, so a test can
 * leave out one key or value and see which step fails without it. The fixture's Start installs
 * that registry and points the launcher at the folder, and it has to run before a test reads or
 * changes a value. Read looks at single values, while Dump takes the whole Software branch so that
 * the state before an enable can be compared with the state after a disable.
 */
#include "tessaro/adaptors/browsers/private_browsing.h"

#include "platform/places/places.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/registry.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tvn::testfiles::TemporaryFolder;
namespace fs = std::filesystem;

const std::u16string kCacheKey = kExtensibleCacheKey;
const std::u16string kContainer = u"MSHist012026121420261221";

// An expandable string value of a registry export.
std::string Expandable(const std::u16string& text) {
    std::string out = "hex(2):";
    // One unit prints as six characters, such as "44,00,", and the null makes seven.
    char byte[8];
    for (char16_t unit : text + u'\0') {
        std::snprintf(byte, sizeof byte, "%02x,%02x,", unit & 0xFF, unit >> 8);
        out += byte;
    }
    out.pop_back();
    return out;
}

std::string Narrow(const std::u16string& text) {
    return fs::path(text).string();
}

// What a test leaves out of the seed or adds to it. The typedBackups lines go inside the typed
// addresses key, so they have no effect when typedUrls is false.
struct SeedParts {
    bool extensibleCache = true;
    bool typedUrls = true;
    bool cookies = true;
    const char* typedBackups = "";
};

std::string Seed(const SeedParts& parts) {
    std::string seed = "Windows Registry Editor Version 5.00\r\n\r\n";
    if (parts.extensibleCache) {
        // The cache key already ends in a separator, so the container name follows it directly.
        seed += "[HKEY_CURRENT_USER\\" + Narrow(kCacheKey + kContainer) + "]\r\n";
        seed += "\"CachePath\"=" + Expandable(u"%USERPROFILE%\\Local Settings\\History\\History.IE5\\" + kContainer) + "\r\n\r\n";
        // A second cache entry that is no history container; the first test checks that enabling
        // saves no backup for it.
        seed += "[HKEY_CURRENT_USER\\" + Narrow(kCacheKey) + "Content]\r\n";
        seed += "\"CachePath\"=" + Expandable(u"%USERPROFILE%\\Local Settings\\Temporary Internet Files\\Content.IE5") + "\r\n\r\n";
    }
    seed += "[HKEY_CURRENT_USER\\" + Narrow(kUserShellFoldersKey) + "]\r\n";
    seed += "\"History\"=" + Expandable(u"%USERPROFILE%\\Local Settings\\History") + "\r\n";
    // Deliberately not below the user profile: a disable that wrote a stock path instead of the
    // saved one would show up in the comparison of dumps.
    seed += "\"Cache\"=" + Expandable(u"D:\\Browser Cache") + "\r\n";
    seed += "\"Favorites\"=" + Expandable(u"%USERPROFILE%\\My Favourites") + "\r\n";
    if (parts.cookies)
        seed += "\"Cookies\"=" + Expandable(u"%USERPROFILE%\\Cookies") + "\r\n";
    seed += "\"Personal\"=" + Expandable(u"%USERPROFILE%\\My Documents") + "\r\n\r\n";
    if (parts.typedUrls) {
        seed += "[HKEY_CURRENT_USER\\" + Narrow(kTypedUrlsKey) + "]\r\n";
        // There is no url3, so the run of addresses that gets moved ends after url2.
        seed += "\"url1\"=\"http://www.debian.org/\"\r\n"
                "\"url2\"=\"https://example.org/?a=1&b=2\"\r\n"
                "\"url4\"=\"http://after.a.gap/\"\r\n";
        seed += parts.typedBackups;
        seed += "\r\n";
    }
    return seed;
}

// The keys and values below Software, one value a line, sorted: a value
// deleted and written again comes back in another place of its key.
std::vector<std::string> Dump() {
    // Long hex values are broken over lines with a backslash and two spaces; joining them first
    // keeps each value on a single line.
    const std::string text = ReplaceAllA(platform::DumpRegistryKey(HKEY_CURRENT_USER, u"Software"), "\\\r\n  ", "");
    std::vector<std::string> lines;
    std::string key;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        const std::string line = text.substr(start, end - start);
        start = end + 2;
        if (line.empty())
            continue;
        if (line.front() == '[')
            key = line;
        // Each value carries its key in front, so after sorting it still shows where it belongs,
        // and equal names below different keys stay apart.
        lines.push_back(line.front() == '[' ? line : key + line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The two markers keep an absent key and an absent value apart from a value that is empty.
// Variables such as %USERPROFILE% come back unexpanded, which the tests rely on when they compare
// paths.
std::u16string Read(const std::u16string& key, const std::u16string& value) {
    CRegistry registry;
    if (!registry.SetKey(key, false))
        return u"<no key>";
    if (!registry.ValueExists(value))
        return u"<missing>";
    return registry.ReadString(value, u"", false);
}

// The order of the members matters: browser is destroyed first, and its destructor may still have
// to restore values in registry and delete folders below temp.
class PrivateBrowsing : public ::testing::Test {
protected:
    void Start(const SeedParts& parts) {
        registry = std::make_unique<platform::ScopedTestRegistry>(Seed(parts));
        browser.SetTempPath(platform::ToWindowsPath(temp.path()));
    }
    fs::path OnDisk(const std::u16string& windowsPath) { return platform::ToLinuxPath(windowsPath); }

    TemporaryFolder temp;
    std::unique_ptr<platform::ScopedTestRegistry> registry;
    CLocalInternetExplorerBrowser browser{u""};
};

TEST_F(PrivateBrowsing, EnableRedirectsAndDisableRestoresEveryValueAndRemovesTheFolder) {
    Start({});
    const auto before = Dump();
    ASSERT_EQ(browser.EnableSecureState(), 0);
    EXPECT_TRUE(browser.IsSecured());
    const std::u16string root = browser.SecureRoot();
    for (const char16_t* folder : {u"Cookies", u"Favorites", u"History", u"Temporary Internet Files"})
        EXPECT_TRUE(fs::is_directory(OnDisk(root + folder))) << Narrow(folder);
    EXPECT_EQ(Read(kUserShellFoldersKey, u"Cache"), root + u"Temporary Internet Files");
    EXPECT_EQ(Read(kUserShellFoldersKey, u"Backup_Cache"), u"D:\\Browser Cache");
    EXPECT_EQ(Read(kUserShellFoldersKey, u"Favorites"), root + u"Favorites");
    EXPECT_EQ(browser.GetFavoritesPath(), root + u"Favorites");
    EXPECT_EQ(Read(kCacheKey + kContainer, u"CachePath"), root + u"History\\History.IE5\\" + kContainer);
    EXPECT_TRUE(fs::is_directory(OnDisk(root + u"History\\History.IE5\\" + kContainer)));
    // Content is not redirected, so nothing was saved for it.
    EXPECT_EQ(Read(kCacheKey + u"Content", u"Backup_CachePath"), u"<missing>");
    // Moved up to the first gap; what follows it stays.
    EXPECT_EQ(Read(kTypedUrlsKey, u"url1"), u"<missing>");
    EXPECT_EQ(Read(kTypedUrlsKey, u"backup_url2"), u"https://example.org/?a=1&b=2");
    EXPECT_EQ(Read(kTypedUrlsKey, u"url4"), u"http://after.a.gap/");
    {
        CRegistry shellFolders;
        shellFolders.SetKey(kUserShellFoldersKey, false);
        EXPECT_EQ(shellFolders.GetValueType(u"Favorites"), REG_EXPAND_SZ);
    }

    ASSERT_EQ(browser.DisableSecureState(), 0);
    EXPECT_FALSE(browser.IsSecured());
    EXPECT_EQ(Dump(), before);
    // Only the launcher's own root goes; the folder it was made in has to survive.
    EXPECT_FALSE(tvn::testfiles::EntryExists(OnDisk(root)));
    EXPECT_TRUE(fs::is_directory(temp.path()));
}

// With no Cookies value to save, the disable has nothing to copy back and writes the default path,
// so here the registry does not end up exactly as it began.
TEST_F(PrivateBrowsing, AShellFolderMissingBeforeComesBackWithItsDefault) {
    Start({.cookies = false});
    ASSERT_EQ(browser.EnableSecureState(), 0);
    ASSERT_EQ(browser.DisableSecureState(), 0);
    EXPECT_EQ(Read(kUserShellFoldersKey, u"Cookies"), u"%USERPROFILE%\\Cookies");
    EXPECT_EQ(Read(kUserShellFoldersKey, u"Backup_Cookies"), u"<missing>");
}

// The folders are made before the cache key is opened, so they exist even though the enable fails
// and the state stays off.
TEST_F(PrivateBrowsing, WithoutTheCacheKeyNothingChangesButTheFolders) {
    Start({.extensibleCache = false});
    const auto before = Dump();
    EXPECT_EQ(browser.EnableSecureState(), CodeRegistryFailed);
    EXPECT_FALSE(browser.IsSecured());
    EXPECT_EQ(Dump(), before);
    EXPECT_TRUE(fs::is_directory(OnDisk(browser.SecureRoot() + u"Cookies")));
}

// An error code does not mean that the state stayed as it was: here both calls report a failure,
// yet IsSecured changes each time. Callers have to ask for the state separately.
TEST_F(PrivateBrowsing, WithoutTypedAddressesTheShellFoldersAreStillRedirected) {
    Start({.typedUrls = false});
    EXPECT_EQ(browser.EnableSecureState(), CodeRegistryFailed);
    EXPECT_TRUE(browser.IsSecured());
    EXPECT_EQ(Read(kUserShellFoldersKey, u"History"), browser.SecureRoot() + u"History");
    EXPECT_EQ(browser.DisableSecureState(), CodeRegistryFailed);
    EXPECT_FALSE(browser.IsSecured());
    EXPECT_EQ(Read(kUserShellFoldersKey, u"History"), u"%USERPROFILE%\\Local Settings\\History");
}

TEST_F(PrivateBrowsing, TheStateChangesOnlyOnce) {
    Start({});
    EXPECT_EQ(browser.DisableSecureState(), CodeBrowserAlreadyInState);
    ASSERT_EQ(browser.EnableSecureState(), 0);
    const auto secured = Dump();
    EXPECT_EQ(browser.EnableSecureState(), CodeBrowserAlreadyInState);
    EXPECT_EQ(Dump(), secured);
}

TEST_F(PrivateBrowsing, SavedAddressesLeftByAnEnableWithoutDisableAreNotOverwritten) {
    Start({.typedBackups = "\"backup_url1\"=\"http://saved.one/\"\r\n"});
    ASSERT_EQ(browser.EnableSecureState(), 0);
    EXPECT_EQ(Read(kTypedUrlsKey, u"backup_url1"), u"http://saved.one/");
    ASSERT_EQ(browser.DisableSecureState(), 0);
    EXPECT_EQ(Read(kTypedUrlsKey, u"url1"), u"http://saved.one/");
}

TEST_F(PrivateBrowsing, DeletingASecuredLauncherRestoresTheBrowser) {
    Start({});
    const auto before = Dump();
    // A launcher of its own, because the fixture's one lives until after the last check and its
    // destructor could not be observed.
    auto secured = std::make_unique<CLocalInternetExplorerBrowser>(u"");
    secured->SetTempPath(platform::ToWindowsPath(temp.path()));
    ASSERT_EQ(secured->EnableSecureState(), 0);
    secured.reset();
    EXPECT_EQ(Dump(), before);
}

TEST(PrivateBrowsingRoot, TheRootIsThePathOneSeparatorSbAndOneSeparator) {
    const struct {
        const char16_t* path;
        const char16_t* root;
    } cases[] = {
        {u"E:\\Profiles\\Temp", u"E:\\Profiles\\Temp\\SB\\"},
        {u"E:\\Profiles\\Temp\\", u"E:\\Profiles\\Temp\\SB\\"},
        {u"E:\\Profiles\\\\\\Temp\\\\", u"E:\\Profiles\\Temp\\SB\\"},
    };
    // Runs of separators shrink inside the path as well as at its end, as the third case shows. No
    // registry is needed, since these launchers are never secured.
    for (const auto& c : cases) {
        CLocalInternetExplorerBrowser browser(u"");
        browser.SetTempPath(c.path);
        EXPECT_EQ(browser.SecureRoot(), c.root) << Narrow(c.path);
    }
}

} // namespace
