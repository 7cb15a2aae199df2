#pragma once

// One change seen under a watched folder. The observer holds an event back for
// its delay (in ticks of its timer) and combines it with a later one on the same
// path through merge; the live thread turns it into backup actions.

#include <cstdint>
#include <memory>
#include <string>

namespace tvn::live {

class IDiskEvent {
public:
    IDiskEvent(std::uint8_t delay, std::u16string path) : delay(delay), path(std::move(path)) {}
    virtual ~IDiskEvent() = default;
    // Same kind and path-equal paths.
    virtual bool equals(const std::shared_ptr<IDiskEvent>& other) const = 0;
    // This event followed by `next` as one new event; empty when they stay two.
    virtual std::shared_ptr<IDiskEvent> merge(const std::shared_ptr<IDiskEvent>& next) const = 0;
    virtual std::string toString() const = 0;

    const std::u16string& getPath() const { return path; }
    // Only the observer changes it, under its lock.
    std::uint8_t delay;

private:
    std::u16string path;
};

// Whether the event is one of that kind.
template <typename Kind> bool isKind(const std::shared_ptr<IDiskEvent>& event) {
    return std::dynamic_pointer_cast<Kind>(event) != nullptr;
}

class DiskEventNew : public IDiskEvent {
public:
    static constexpr std::uint8_t kDelay = 40;
    explicit DiskEventNew(std::u16string path) : IDiskEvent(kDelay, std::move(path)) {}
    bool equals(const std::shared_ptr<IDiskEvent>& other) const override;
    std::shared_ptr<IDiskEvent> merge(const std::shared_ptr<IDiskEvent>& next) const override;
    std::string toString() const override;
};

class DiskEventModify : public IDiskEvent {
public:
    static constexpr std::uint8_t kDelay = 20;
    explicit DiskEventModify(std::u16string path) : IDiskEvent(kDelay, std::move(path)) {}
    bool equals(const std::shared_ptr<IDiskEvent>& other) const override;
    std::shared_ptr<IDiskEvent> merge(const std::shared_ptr<IDiskEvent>& next) const override;
    std::string toString() const override;
};

class DiskEventRemove : public IDiskEvent {
public:
    static constexpr std::uint8_t kDelay = 1;
    explicit DiskEventRemove(std::u16string path) : IDiskEvent(kDelay, std::move(path)) {}
    bool equals(const std::shared_ptr<IDiskEvent>& other) const override;
    std::shared_ptr<IDiskEvent> merge(const std::shared_ptr<IDiskEvent>& next) const override;
    std::string toString() const override;
};

class DiskEventRename : public IDiskEvent {
public:
    static constexpr std::uint8_t kDelay = 30;
    DiskEventRename(std::u16string oldPath, std::u16string newPath)
        : IDiskEvent(kDelay, std::move(oldPath)), newPath(std::move(newPath)) {}
    bool equals(const std::shared_ptr<IDiskEvent>& other) const override;
    std::shared_ptr<IDiskEvent> merge(const std::shared_ptr<IDiskEvent>& next) const override;
    std::string toString() const override;
    const std::u16string& getNewPath() const { return newPath; }

private:
    std::u16string newPath;
};

class DiskEventNop : public IDiskEvent {
public:
    static constexpr std::uint8_t kDelay = 255;
    explicit DiskEventNop(std::u16string path) : IDiskEvent(kDelay, std::move(path)) {}
    bool equals(const std::shared_ptr<IDiskEvent>& other) const override;
    std::shared_ptr<IDiskEvent> merge(const std::shared_ptr<IDiskEvent>& next) const override;
    std::string toString() const override;
};

// Changes under a root were lost (the kernel's queue overflowed, too many events
// waited, a folder could not be watched, the root went away): only a complete
// run brings the backup up to date again. Due at once; never merges.
class DiskEventsLost : public IDiskEvent {
public:
    DiskEventsLost(std::u16string root, std::string reason)
        : IDiskEvent(0, std::move(root)), reason(std::move(reason)) {}
    bool equals(const std::shared_ptr<IDiskEvent>& other) const override;
    std::shared_ptr<IDiskEvent> merge(const std::shared_ptr<IDiskEvent>& next) const override;
    std::string toString() const override;
    const std::string& getReason() const { return reason; }
    // The reason of folders the system refuses to watch: the others' changes still come.
    static constexpr const char* kWatchLimitReason =
        "a folder cannot be watched: the watch limit is reached";
    bool onlyUnwatchedFolders() const { return reason == kWatchLimitReason; }

private:
    std::string reason;
};

// Backslash and slash count as one character; letter case matters.
bool pathEquals(std::u16string_view left, std::u16string_view right);
// The last element of a path.
std::u16string_view pathLeaf(std::u16string_view path);

} // namespace tvn::live

// Wakes the live thread when the disk monitor stops; leads to no action.
class FinishEvent : public tvn::live::IDiskEvent {
public:
    FinishEvent() : IDiskEvent(0, std::u16string()) {}
    bool equals(const std::shared_ptr<tvn::live::IDiskEvent>& other) const override;
    std::shared_ptr<tvn::live::IDiskEvent>
    merge(const std::shared_ptr<tvn::live::IDiskEvent>& next) const override;
    std::string toString() const override;
};
