#pragma once

// Builds a Windows Mail store for a test: points the registry's "Store Root"
// at a folder (the registry file is the caller's, see UseRegistryFile) and
// fills the store through its own namespace.

#include "platform/winmail/store_namespace.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace platform::winmail {

class WinMailStoreBuilder {
public:
    // The store lies in `windowsMailFolder`, its messages in "Local Folders" below.
    explicit WinMailStoreBuilder(const std::filesystem::path& windowsMailFolder,
                                 const StoreLayout& layout = WindowsMailLayout());
    ~WinMailStoreBuilder();
    WinMailStoreBuilder(const WinMailStoreBuilder&) = delete;
    WinMailStoreBuilder& operator=(const WinMailStoreBuilder&) = delete;

    // The number of a special folder (FOLDER_INBOX, ...).
    STOREFOLDERID Special(LONG special);
    STOREFOLDERID AddFolder(STOREFOLDERID parent, const std::string& name);
    // Stores the bytes as they are; 0 when the store refuses them.
    MESSAGEID AddMessage(STOREFOLDERID folder, const std::string& bytes, DWORD state = 0);
    // Puts `count` copies of the bytes into the folder at once: their index
    // records are written beside the namespace (storing them one by one saves
    // the whole index each time), their files are links to the first one's,
    // and the namespace reads them at its next call. Their numbers, in order.
    std::vector<MESSAGEID> AddMessages(STOREFOLDERID folder, const std::string& bytes,
                                       std::size_t count, DWORD state = 0);
    // The same with the bytes of each (0 the first): files of their own.
    std::vector<MESSAGEID> AddMessages(STOREFOLDERID folder,
                                       const std::function<std::string(std::size_t)>& bytesOf,
                                       std::size_t count, DWORD state = 0);
    // Ends this builder's view of the store so that another namespace may open it.
    void Finish();

    IStoreNamespace* Namespace() { return store_; }

private:
    std::vector<MESSAGEID> AddMessages(STOREFOLDERID folder,
                                       const std::function<std::string(std::size_t)>& bytesOf,
                                       std::size_t count, DWORD state, bool linked);

    std::filesystem::path root_;
    IStoreNamespace* store_ = nullptr;
};

// What a pass does with an Inbox of `count` messages: lists it, and for each
// message reads the folder's figures as it opens the folder by number, as the
// mail source does. The message records the store stepped over, per message;
// `figures` gets the Inbox's last figures.
double StoreStepsPerMessage(const std::filesystem::path& windowsMailFolder,
                            const StoreLayout& layout, std::size_t count,
                            FOLDERPROPS* figures = nullptr);

// What changes cost in a store of `count` messages in its Inbox and as many
// in Deleted Items: a hundred messages marked read, a hundred deleted for
// good, twenty saved, one call each, after a first change that is not counted. The message records stepped over and
// the index bytes written, per change; negative when a change failed.
struct StoreWork {
    double steps = -1;
    double bytes = -1;
};
StoreWork StoreWorkPerChange(const std::filesystem::path& windowsMailFolder, const StoreLayout& layout,
                             std::size_t count);
// Empty when a change costs no more steps and index bytes in a store of
// 10,000 messages than in one of 1,000 (half as much again at most); what
// each cost otherwise. The stores are made in the folder.
std::string ExtraWorkAtTenTimesTheMessages(const std::filesystem::path& folder, const StoreLayout& layout);

// The registry text that points "Store Root" at the folder.
std::string StoreRootRegistryText(const std::filesystem::path& windowsMailFolder,
                                  const StoreLayout& layout = WindowsMailLayout());

} // namespace platform::winmail
