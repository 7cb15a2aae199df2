#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/tools/file_system_tools.h"

// The lowest layer of file data access: the storage operations of one kind of store on
// its own paths (wide text, "/" separators).
namespace tvn::dao {
class IInputStream;
class IOutputStream;
} // namespace tvn::dao

namespace tvn::drivers {

class DriverCapabilities {
public:
    DriverCapabilities(bool directCopy, bool stream, bool streamUser, bool transactional)
        : directCopy(directCopy), stream(stream), streamUser(streamUser),
          transactional(transactional) {}
    virtual ~DriverCapabilities() = default;
    bool canDirectCopy() const { return directCopy; }
    bool canStream() const { return stream; }
    bool canUseStreamUser() const { return streamUser; }
    bool isTransactional() const { return transactional; }

private:
    bool directCopy;
    bool stream;
    bool streamUser;
    bool transactional;
};

struct FileAttributes {
    std::int64_t lastModificationTime = 0; // seconds since 1970, UTC
    std::int64_t lastAccessTime = 0;
    std::int64_t creationTime = 0;
    std::uint64_t size = 0;
    std::u16string name;
    std::u16string path;
    std::string id;
    std::string md5; // 32 lowercase hexadecimal digits or empty
    // The modification time's nanoseconds, -1 where the side keeps no time finer than
    // seconds (FAT, a catalogue, the storage service).
    std::int32_t modificationNanoseconds = -1;
    // Where the side keeps no such nanoseconds, the time it last wrote the file or its
    // attributes, when that differs from the modification time: when a copy was made.
    // -1 nanoseconds where it tells nothing.
    std::int64_t changeSeconds = 0;
    std::int32_t changeNanoseconds = -1;
};

// What getFileInfo tells, but the creation time where reading it costs a read of its
// own: a walk that compares sizes and times loads many files and needs none.
struct FileStatus {
    FileAttributes attributes;
    bool creationTimeTold = true;
};

using LogicalDrive = tools::FileSystemTools::LogicalDrive;

class IDriver : public ITransactionalDriver {
public:
    virtual std::shared_ptr<DriverCapabilities> getCapabilities() const = 0;
    virtual void directCopy(const std::u16string& source, const std::u16string& target) = 0;
    virtual std::shared_ptr<dao::IInputStream> openInputStream(const std::u16string& path) = 0;
    // The expected size is 64-bit: files above 4 GiB are ordinary.
    virtual std::shared_ptr<dao::IOutputStream>
    openOutputStream(const std::u16string& path, std::uint64_t expectedSize) = 0;
    virtual void readWithStreamUser(const std::u16string& path,
                                    const std::shared_ptr<dao::IInputStream>& stream) = 0;
    virtual void writeWithStreamUser(const std::u16string& path,
                                     const std::shared_ptr<dao::IOutputStream>& stream) = 0;
    virtual bool find(const std::u16string& path) = 0;
    virtual void interrupt() = 0;
    // Forgets a stop request when a new run starts (the DAO's begin).
    virtual void clearInterrupt() {}
    virtual std::string computeSha(const std::u16string& path) = 0;
    bool isTransactional() const override { return getCapabilities()->isTransactional(); }
};

class IFileDriver : public IDriver {
public:
    virtual FileAttributes getFileInfo(const std::u16string& path) = 0;
    virtual FileStatus getFileStatus(const std::u16string& path) { return {getFileInfo(path)}; }
    // What getFileStatus would have told of a file of the last listing when it was listed,
    // where the listing read it; nothing otherwise.
    virtual std::optional<FileStatus> listedStatus(const std::u16string&) { return std::nullopt; }
    // From now on listings also give links, pipes, sockets and devices, which are otherwise
    // left out as no item; listedAsSpecial tells them.
    virtual void listSpecialEntries() {}
    // Whether the last listing gave the path as a link, pipe, socket or device.
    virtual bool listedAsSpecial(const std::u16string&) { return false; }
    // From now on a listing also reads its files' statuses, for a walk that compares them all.
    virtual void readStatusesWithListings() {}
    virtual FileAttributes setFileInfo(const std::u16string& path,
                                       const FileAttributes& attributes) = 0;
    virtual std::string computeMd5(const std::u16string& path) = 0;
    virtual std::vector<LogicalDrive> getDriverInfo() = 0;
    virtual bool isFolder(const std::u16string& path) = 0;
    // Throws when the folder cannot be listed: an unreadable folder is never empty.
    virtual std::vector<std::u16string> getChildren(const std::u16string& path) = 0;
    virtual bool isEmpty(const std::u16string& path) = 0;
    virtual bool isSamePath(const std::u16string& left, const std::u16string& right) = 0;
    virtual bool exists(const std::u16string& path) = 0;
    virtual void touchItem(const FileAttributes& attributes, const std::u16string& source,
                           const std::u16string& target) = 0;
    virtual void getItemAttributes(const FileAttributes& attributes, const std::u16string& source,
                                   const std::u16string& target) = 0;
    // Whether touchItem and getItemAttributes use the source's attributes handed to them;
    // a driver that ignores them is spared reading them for each copy.
    virtual bool takesSourceAttributes() const { return true; }
    virtual bool removeFile(const std::u16string& path) = 0;
    virtual bool removeFolder(const std::u16string& path) = 0;
    virtual void createFile(const std::u16string& path) = 0;
    virtual void createFolder(const std::u16string& path) = 0;
    virtual bool moveFile(const std::u16string& from, const std::u16string& to) = 0;
    virtual bool moveFolder(const std::u16string& from, const std::u16string& to) = 0;
    // Gives a file a second name that shares its content; false where the driver or the disk
    // cannot (the caller copies then).
    virtual bool linkFile(const std::u16string&, const std::u16string&) { return false; }
};

} // namespace tvn::drivers

namespace tvn::filedao {

// A path or uri read from stored data (a catalogue or a device) is untrusted: one with a
// "." or ".." element could address a file outside its base (a backslash is an ordinary
// character of a Linux name, not a separator). Throws
// std::invalid_argument "Path leaves its base".
void refusePathLeavingBase(const std::u16string& path);

// Whether a symbolic link stands at the path or at a folder between the base and it (on
// this machine's disks; a path with no place there has none). A link inside a store's own
// folders would carry writes and removals out of it.
bool reachedThroughLink(const std::u16string& path, const std::u16string& base);

// Whether the failure is a stopped transfer (FileException code 4): the end of a run, never
// a reason to retry or to go on.
bool isStopFailure(const std::exception& failure);

// Refuses what a driver does not declare.
class AbstractFileDriver : public drivers::IFileDriver {
public:
    void directCopy(const std::u16string& source, const std::u16string& target) override;
    std::shared_ptr<dao::IInputStream> openInputStream(const std::u16string& path) override;
    std::shared_ptr<dao::IOutputStream> openOutputStream(const std::u16string& path,
                                                             std::uint64_t expectedSize) override;
    void readWithStreamUser(const std::u16string& path,
                            const std::shared_ptr<dao::IInputStream>& stream) override;
    void writeWithStreamUser(const std::u16string& path,
                             const std::shared_ptr<dao::IOutputStream>& stream) override;
    std::string computeSha(const std::u16string& path) override;
    std::string computeMd5(const std::u16string& path) override;
    std::shared_ptr<drivers::ITransaction> beginTransaction() override;
};

} // namespace tvn::filedao
