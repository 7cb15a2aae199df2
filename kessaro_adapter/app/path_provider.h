#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tvn::app {

// Knows the data path and the application data folder under it, and tells listeners when
// the data path really changes. Paths are kept absolute and normalised.
class PathProvider {
public:
    using Listener = std::function<void(const std::u16string& appDataPath)>;
    using ListenerId = std::size_t;

    explicit PathProvider(const std::u16string& path);
    virtual ~PathProvider() = default;

    std::u16string getDataPath() const;
    // The data path joined with the edition's application data folder, computed once per
    // data path.
    std::u16string getAppDataPath();
    // A path equal to the current one once normalised changes nothing and calls no
    // listener; listeners run on the caller's thread, outside the lock.
    void setDataPath(const std::u16string& path);
    ListenerId addListener(Listener listener);
    // A change already being told may still reach the listener once.
    void removeListener(ListenerId id);

private:
    std::u16string appDataPathLocked();

    // The host's thread sets the path while action threads read it.
    mutable std::mutex lock;
    // Held while a change is made and told, so two threads' changes reach the listeners in
    // the order they were made (recursive: a listener may move the path again).
    std::recursive_mutex telling;
    std::u16string dataPath;
    std::u16string appDataPath;
    std::vector<std::pair<ListenerId, Listener>> listeners;
    ListenerId nextListenerId = 1;
};

// Absolute and normalised; an empty path stays empty.
std::u16string completedPath(const std::u16string& path);

} // namespace tvn::app
