#include "kessaro_adapter/app/path_provider.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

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

// Each start of the application replaces its listener: a removed one hears no more moves.
TEST(PathProvider, ARemovedListenerHearsNoMoreMoves) {
    PathProvider provider(u"/srv/data");
    int removedHeard = 0;
    int keptHeard = 0;
    const PathProvider::ListenerId removed =
        provider.addListener([&](const std::u16string&) { ++removedHeard; });
    provider.addListener([&](const std::u16string&) { ++keptHeard; });
    provider.setDataPath(u"/srv/one");
    provider.removeListener(removed);
    provider.removeListener(removed);
    provider.setDataPath(u"/srv/two");
    EXPECT_EQ(removedHeard, 1);
    EXPECT_EQ(keptHeard, 2);
}

// Two threads move the data path at once (a host's start and a replugged device): the
// listeners hear the folder that holds in the end last, never an older one after it.
TEST(PathProvider, ListenersEndOnTheFolderThatHoldsWhenTwoThreadsMoveIt) {
    PathProvider provider(u"/srv/data");
    std::mutex heardLock;
    std::vector<std::u16string> heard;
    std::promise<void> firstHeard;
    std::promise<void> secondSet;
    std::shared_future<void> secondDone = secondSet.get_future().share();
    provider.addListener([&](const std::u16string& folder) {
        if (folder.find(u"first") != std::u16string::npos) {
            firstHeard.set_value();
            // Give the second move every chance to finish while the first is being told.
            secondDone.wait_for(std::chrono::milliseconds(200));
        }
        std::lock_guard guard(heardLock);
        heard.push_back(folder);
    });
    std::thread mover([&] { provider.setDataPath(u"/srv/first"); });
    firstHeard.get_future().wait();
    std::thread second([&] {
        provider.setDataPath(u"/srv/second");
        secondSet.set_value();
    });
    second.join();
    mover.join();
    std::lock_guard guard(heardLock);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(provider.getDataPath(), u"/srv/second");
    EXPECT_EQ(heard.back(), provider.getAppDataPath());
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
