#include "kessaro_adapter/app/path_provider.h"

#include <gtest/gtest.h>

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"

namespace tvn::app {
namespace {

TEST(PathProvider, ListenersHearOnlyARealChangeWithTheNewFolder) {
    PathProvider provider(u"/srv/data");
    std::vector<std::u16string> heard;
    provider.addListener([&](const std::u16string& folder) { heard.push_back(folder); });
    const std::u16string folder = options::getPathProperty(u"APP_DATA_PATH");

    for (const char16_t* same : {u"/srv/data", u"/srv/data/.", u"/srv/./data/", u"/srv/x/../data"})
        provider.setDataPath(same);
    EXPECT_TRUE(heard.empty());

    provider.setDataPath(u"/srv/other/./");
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], tools::joinPath(u"/srv/other", folder));
    EXPECT_EQ(provider.getDataPath(), u"/srv/other");
    EXPECT_EQ(provider.getAppDataPath(), heard[0]);
}

TEST(PathProvider, WithoutADataPathTheFolderStandsAloneInTheCurrentFolder) {
    PathProvider provider(u"");
    EXPECT_EQ(provider.getDataPath(), u"");
    EXPECT_EQ(provider.getAppDataPath(),
              tools::joinPath(tools::FileSystemTools::getCurrentDirectory(),
                              options::getPathProperty(u"APP_DATA_PATH")));
}

} // namespace
} // namespace tvn::app
