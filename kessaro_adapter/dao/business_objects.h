#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// The items a data-access object hands out: its root, folders, folders that cannot be
// read, files, files with stored revisions, revisions and mount points. Always held
// through shared pointers; the owning DAO outlives them.
namespace tvn::filedao {
class IFileDao;
class BORepository;
} // namespace tvn::filedao

namespace tvn::dao {

class IBusinessObject {
public:
    virtual ~IBusinessObject() = default;
    virtual bool operator==(const IBusinessObject& other) const;
    virtual const std::string& getId() const = 0;
    virtual std::string getUri() = 0;
    virtual bool equals(const std::shared_ptr<IBusinessObject>& other) const;
    // Byte-wise id order: a shorter id comes before every longer id it begins.
    virtual bool greaterThan(const std::shared_ptr<IBusinessObject>& other) const;
    virtual bool isSame(const std::shared_ptr<IBusinessObject>& other);
    virtual bool isOlderThan(const std::shared_ptr<IBusinessObject>& other);
    // A copy: a file's name is made from its path when asked, not kept beside it.
    virtual std::u16string getName() const = 0;
};

using BusinessObject = std::shared_ptr<IBusinessObject>;
using BusinessObjectList = std::vector<BusinessObject>;

class AbstractBusinessObject : public IBusinessObject {
public:
    AbstractBusinessObject(std::u16string name, std::string id);
    const std::string& getId() const override { return id; }
    std::u16string getName() const override { return name ? *name : std::u16string(); }

protected:
    // An object of no name of its own, whose getName makes it.
    explicit AbstractBusinessObject(std::string id);
    // The name given when made; null for an object made without one.
    const std::u16string* ownName() const { return name.get(); }

private:
    std::string id;
    // Held apart, and only when given: a walk holds a million files, named by their paths.
    std::unique_ptr<const std::u16string> name;
};

class IStateAware {
public:
    virtual ~IStateAware() = default;
    virtual void invalidate() = 0;
};

class ILazyBusinessObject : public IStateAware {
public:
    virtual std::u16string getDaoId() const = 0;
    virtual filedao::IFileDao* getDao() const = 0;
    virtual std::string getFullId() const = 0;
};

class AbstractLazyBusinessObject : public AbstractBusinessObject, public ILazyBusinessObject {
public:
    AbstractLazyBusinessObject(std::u16string name, filedao::IFileDao* dao, std::string id);
    void invalidate() override { lazy = true; }
    std::u16string getDaoId() const override;
    filedao::IFileDao* getDao() const override { return dao; }
    // The DAO id, one colon and the object id.
    std::string getFullId() const override;
    virtual bool isLazy() const { return lazy; }
    virtual void clearLazy() { lazy = false; }
    // Loads the attributes now, ahead of their use on another thread that is not using the
    // object yet; a load that fails is left to be made, and to fail, when they are asked for.
    void loadAhead();

protected:
    AbstractLazyBusinessObject(filedao::IFileDao* dao, std::string id);
    // Loads the attributes through the DAO when they are not loaded yet.
    void ensureLoaded();

private:
    filedao::IFileDao* dao;
    // Last: a file's own flags take the padding after it.
    bool lazy = true;
};

class Root : public AbstractLazyBusinessObject {
public:
    Root(std::u16string name, filedao::IFileDao* dao, std::string id);
    std::string getUri() override { return {}; }
};

class MountPoint : public AbstractLazyBusinessObject {
public:
    MountPoint(std::u16string name, filedao::IFileDao* dao, std::string id, std::u16string path,
               BusinessObject target);
    std::string getUri() override;
    virtual const std::u16string& getPath() const { return path; }
    virtual std::string getTargetId() const;

private:
    std::u16string path;
    BusinessObject target;
};

} // namespace tvn::dao

namespace tvn::filedao {

// Seconds since 1970 as the engine's "YYYYMMDDTHHMMSS" text, in UTC or in local time.
std::string dateTimeText(std::int64_t seconds, bool local);

class Folder : public dao::AbstractLazyBusinessObject {
public:
    Folder(std::u16string name, IFileDao* dao, std::string id, std::u16string path);
    // The path with "." elements dropped and "name/.." folded away.
    std::string getUri() override;
    bool isSame(const dao::BusinessObject& other) override;
    virtual const std::u16string& getPath() const { return path; }
    virtual void setLoaded(bool value) { loaded = value; }
    virtual bool isLoaded();

private:
    std::u16string path;
    bool loaded = false;
};

// A folder that could not be listed: loading it fails with "Failed to access folder".
class BadFolder : public Folder {
public:
    using Folder::Folder;
};

class File : public dao::AbstractLazyBusinessObject {
public:
    File(std::u16string name, IFileDao* dao, std::string id, std::u16string path);
    // Named by the last element of its path, as every listed file is.
    File(IFileDao* dao, std::string id, std::u16string path);
    std::u16string getName() const override;
    std::string getUri() override;
    // Same only when the sizes match and, where both sides keep nanoseconds, the times
    // match to the nanosecond; where one side keeps less (FAT, a catalogue), when the
    // times are at most 2 s apart and the finer time is not later than the coarse side
    // wrote its copy. Otherwise matching digests make them the same.
    bool isSame(const dao::BusinessObject& other) override;
    bool isOlderThan(const dao::BusinessObject& other) override;
    virtual const std::u16string& getPath() const { return path; }
    virtual void setFileSize(std::uint64_t size) { fileSize = size; }
    virtual void setLastModificationTime(const std::string& utc, const std::string& local);
    virtual void setLastAccessTime(const std::string& text) { textAttributes().lastAccess = text; }
    virtual void setCreationTime(const std::string& text);
    // The three times in seconds since 1970, as a file system gives them. Their texts are
    // made when first asked for ("not-a-date-time" all four when one cannot be made): a
    // comparison of unchanged files needs none of them. Without a creation time, the DAO
    // reads it when its text is first asked for, and only that text is "not-a-date-time"
    // when it cannot be made.
    virtual void setTimes(std::int64_t modification, std::int64_t access,
                          std::optional<std::int64_t> creation);
    // The nanoseconds of the modification time set by setTimes, -1 where its side keeps
    // none.
    void setModificationNanoseconds(std::int32_t nanoseconds) {
        modificationNanoseconds = nanoseconds;
    }
    // When a side that keeps times in seconds last wrote this file, as its file driver
    // tells it; -1 nanoseconds for untold. Set after setTimes: it is kept as a distance
    // from the modification time.
    void setChangeTime(std::int64_t changeSeconds, std::int32_t nanoseconds);
    virtual std::string getLastModificationTime();
    virtual std::string getLastModificationTimeUtc();
    virtual std::string getLastAccessTime();
    virtual std::string getCreationTime();
    virtual std::uint64_t getFileSize();
    virtual void setMd5(const std::string& text);
    // Marks the attributes as set from a status read ahead, to be taken by the next load
    // instead of a read of its own; takeStatusReadAhead tells it once.
    void setStatusReadAhead() { statusReadAhead = true; }
    bool takeStatusReadAhead() {
        const bool told = statusReadAhead;
        statusReadAhead = false;
        return told;
    }
    // A file invalidated is read again: a status read before may no longer be true.
    void invalidate() override {
        statusReadAhead = false;
        AbstractLazyBusinessObject::invalidate();
    }
    // The UTC modification time in seconds, nothing when it does not read as a time.
    std::optional<std::int64_t> getLastModificationSeconds();
    // The same, but also a time as set in seconds whose text does not read back (before
    // 1970): what comparisons of two files go by.
    std::optional<std::int64_t> modificationSeconds();
    virtual std::string getMd5() const { return texts ? texts->md5 : std::string(); }

private:
    // Whether `fine`, modified at `seconds` to the nanosecond, was written after `coarse`
    // was, by the change time `coarse` was told.
    static bool writtenSince(const File& fine, std::int64_t seconds, const File& coarse);
    // Made when the first text is set or asked for: a walk holds many files whose
    // attributes are never read, and a comparison of sizes and times needs no text.
    struct Texts {
        std::string modificationLocal;
        std::string modificationUtc;
        std::string lastAccess;
        std::string creation;
        std::string md5;
    };
    // The texts as they are set.
    Texts& storedTexts();
    // The texts with those of the times made, the creation time's but when it is still to
    // be read.
    Texts& textAttributes();
    // The same with the creation time read and its text made.
    Texts& creationAttributes();

    // The flags first, one bit each, and the nanoseconds: they fill the padding at the
    // end of the base, and a file object with its count fits the allocator's 160-byte
    // blocks.
    // Whether an attribute was set, by a load or a setter.
    bool attributesSet : 1 = false;
    // Set by setTimes until the texts of the times are made from `seconds`.
    bool textsPending : 1 = false;
    bool creationPending : 1 = false;
    // The modification time is `seconds[0]` and its text reads back as it.
    bool modificationInSeconds : 1 = false;
    // The modification time is `seconds[0]`, whether or not its text reads back as it.
    bool modificationTold : 1 = false;
    bool statusReadAhead : 1 = false;
    // Milliseconds from the modification second to the change time, rounded down (so a
    // doubt copies again), and at most kFarAfter: a change time that far after tells no
    // rewrite within 2 s of the modification. kUntold for none.
    static constexpr std::int16_t kUntold = -1;
    static constexpr std::int16_t kFarAfter = INT16_MAX;
    std::int16_t changedAfterMilliseconds = kUntold;
    std::int32_t modificationNanoseconds = -1;
    std::u16string path;
    std::uint64_t fileSize = 0;
    std::int64_t seconds[3] = {};
    std::unique_ptr<Texts> texts;
};

// A symbolic link, pipe, socket or device among a folder's entries. Listed only so that it
// is reported as left out: it is never read, followed or copied.
class SpecialFile : public File {
public:
    using File::File;
};

class FileRevision : public File {
public:
    FileRevision(std::u16string name, IFileDao* dao, std::string id, std::u16string path,
                 const dao::BusinessObject& owner);
    // The owner's uri; empty once the owner is gone.
    std::string getUri() override;

private:
    // Not owned: the owner keeps its revisions, and a revision keeping its owner would
    // keep both alive for ever.
    std::weak_ptr<dao::IBusinessObject> owner;
};

class VirtualFile : public File {
public:
    using Revisions = std::vector<std::shared_ptr<FileRevision>>;
    using File::File;
    virtual std::size_t getRevisionCount();
    virtual std::shared_ptr<FileRevision> getOldestRevision() const;
    // Keeps the list newest first by local modification text; equal texts keep their order.
    virtual void addRevision(const std::shared_ptr<FileRevision>& revision);
    virtual void clearRevisions(BORepository& repository);
    virtual std::shared_ptr<FileRevision> popOldestRevision();
    // Takes the revision off the list, wherever it stands.
    void removeRevision(const std::shared_ptr<FileRevision>& revision);
    virtual Revisions::const_iterator revisionsBegin();
    virtual Revisions::const_iterator revisionsEnd();

private:
    Revisions revisions;
};

// dynamic_cast<T*> for the walk's steps, which ask it of every item: a plain File, a
// VirtualFile (a backed-up file) or a Folder, what nearly every item is, is answered from
// its exact type alone.
template <typename T> T* objectAs(dao::IBusinessObject* object) {
    if (object == nullptr)
        return nullptr;
    const std::type_info& type = typeid(*object);
    if (type == typeid(File)) {
        if constexpr (std::is_base_of_v<T, File>)
            return static_cast<File*>(object);
        else
            return nullptr;
    }
    if (type == typeid(VirtualFile)) {
        if constexpr (std::is_base_of_v<T, VirtualFile>)
            return static_cast<VirtualFile*>(object);
        else
            return nullptr;
    }
    if (type == typeid(Folder)) {
        if constexpr (std::is_base_of_v<T, Folder>)
            return static_cast<Folder*>(object);
        else
            return nullptr;
    }
    return dynamic_cast<T*>(object);
}

} // namespace tvn::filedao
