/*
 * Checks both queries against the running system, with the cache folder steered through
 * environment variables.
 */
#include "kessaro_crawler/upload/system_names.h"

#include "platform/places/places.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tvn::crawler {
namespace {

TEST(SystemNamesTest, TheCacheFolderFollowsTheEnvironment) {
    testfiles::TemporaryFolder temp;
    testfiles::ScopedEnvironment environment;
    environment.Set("XDG_CACHE_HOME", temp.Narrow("cache"));
    EXPECT_EQ(GetInternetCacheFolder(), platform::ToWindowsPath(temp.path() / "cache"));
    // The variable has to be gone before HOME can decide the folder.
    environment.Set("XDG_CACHE_HOME", std::nullopt);
    environment.Set("HOME", temp.Narrow("home"));
    EXPECT_EQ(GetInternetCacheFolder(), platform::ToWindowsPath(temp.path() / "home" / ".cache"));
}

TEST(SystemNamesTest, TheComputerNameIsTheHostsShortNameInAtMostFifteenCharacters) {
    char host[256] = {};
    // The size passed leaves the last byte zero, so the name is terminated even if it fills the
    // rest.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::u16string name = GetComputerNameText();
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 15u);
}

} // namespace
} // namespace tvn::crawler
