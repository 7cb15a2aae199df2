/*
 * Keeps the data folder and the application data folder derived from it, and tells listeners the
 * new derived path when the data folder changes. One mutex guards the fields and the listener
 * list; the other is held for a whole change, so notifications of two changes do not mix.
 */
#include "kessaro_adapter/app/path_provider.h"

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"

namespace tvn::app {

// Empty stays empty, which appDataPathLocked reads as no data folder.
std::u16string completedPath(const std::u16string& path) {
    return path.empty() ? path : tools::normalisedAbsolute(path);
}

PathProvider::PathProvider(const std::u16string& path) : dataPath(completedPath(path)) {}

std::u16string PathProvider::getDataPath() const {
    std::lock_guard guard(lock);
    return dataPath;
}

std::u16string PathProvider::getAppDataPath() {
    std::lock_guard guard(lock);
    return appDataPathLocked();
}

// The caller must hold lock. An empty appDataPath means not worked out yet.
std::u16string PathProvider::appDataPathLocked() {
    if (appDataPath.empty()) {
        const std::u16string folder = options::getPathProperty(u"APP_DATA_PATH");
        appDataPath = completedPath(dataPath.empty() ? folder : tools::joinPath(dataPath, folder));
    }
    return appDataPath;
}

void PathProvider::setDataPath(const std::u16string& path) {
    std::lock_guard told(telling);
    std::vector<std::pair<ListenerId, Listener>> toCall;
    std::u16string newAppDataPath;
    {
        std::lock_guard guard(lock);
        const std::u16string completed = completedPath(path);
        if (completed == dataPath)
            return;
        dataPath = completed;
        // Without this the next call would return the path cached for the old folder.
        appDataPath.clear();
        newAppDataPath = appDataPathLocked();
        // The copy lets listeners run after lock is released, so they can call the getters or
        // removeListener.
        toCall = listeners;
    }
    for (const auto& entry : toCall)
        entry.second(newAppDataPath);
}

PathProvider::ListenerId PathProvider::addListener(Listener listener) {
    std::lock_guard guard(lock);
    const ListenerId id = nextListenerId++;
    listeners.emplace_back(id, std::move(listener));
    return id;
}

void PathProvider::removeListener(ListenerId id) {
    std::lock_guard guard(lock);
    std::erase_if(listeners, [id](const auto& entry) { return entry.first == id; });
}

} // namespace tvn::app
