#pragma once

#include "kessaro_adapter/dao/file_driver.h"
#include "kessaro_adapter/storage/lunder_raw_driver.h"

#include <memory>
#include <mutex>
#include <string>

namespace tvn::ombrel {

class RemoteRepository;

// The file driver of one storage resource: questions are answered from the cached tree,
// changes become service calls followed by the same change in the cache. Paths are
// relative to the resource's top folder ("Photos/2009/a.jpg"); a path without parent is
// a top-level item.
class LunderFileDriver : public filedao::AbstractFileDriver {
public:
    // Loads the whole resource; throws the raw driver's exceptions.
    LunderFileDriver(const std::string& accountId, const std::string& partnerKey,
                     const std::string& webServiceBaseUrl, const std::string& endpointUrl,
                     const std::string& resourceName, const StorageConnection& connection = {});
    ~LunderFileDriver() override;

    std::shared_ptr<drivers::DriverCapabilities> getCapabilities() const override;
    // Uploads the local file under the target's own name, with the digest last given to
    // touchItem while the file keeps the size and modification time given with it.
    void directCopy(const std::u16string& localPath, const std::u16string& path) override;
    // Uploads the stream with the size and digest last given to touchItem.
    void readWithStreamUser(const std::u16string& path,
                            const std::shared_ptr<dao::IInputStream>& stream) override;
    bool find(const std::u16string& path) override;
    void interrupt() override;
    void clearInterrupt() override;
    drivers::FileAttributes getFileInfo(const std::u16string& path) override;
    drivers::FileAttributes setFileInfo(const std::u16string& path,
                                        const drivers::FileAttributes& attributes) override;
    std::string computeMd5(const std::u16string& path) override;
    std::vector<drivers::LogicalDrive> getDriverInfo() override;
    bool isFolder(const std::u16string& path) override;
    std::vector<std::u16string> getChildren(const std::u16string& path) override;
    bool isEmpty(const std::u16string& path) override;
    bool isSamePath(const std::u16string& left, const std::u16string& right) override;
    bool exists(const std::u16string& path) override;
    void touchItem(const drivers::FileAttributes& attributes, const std::u16string& source,
                   const std::u16string& target) override;
    void getItemAttributes(const drivers::FileAttributes& attributes, const std::u16string& source,
                           const std::u16string& target) override;
    bool removeFile(const std::u16string& path) override;
    bool removeFolder(const std::u16string& path) override;
    void createFile(const std::u16string& path) override;
    void createFolder(const std::u16string& path) override;
    bool moveFile(const std::u16string& from, const std::u16string& to) override;
    bool moveFolder(const std::u16string& from, const std::u16string& to) override;

    std::u16string dumpTree(const std::u16string& path);
    // Empties the resource on the service and loads it again.
    void emptyResource();

private:
    std::shared_ptr<RemoteRepository> currentCache() const;
    // After a change failed half-way, the cache is loaded again so it matches the service.
    void reloadAfterFailure();
    FileInfoPtr upload(const std::u16string& path, const std::shared_ptr<dao::IInputStream>& stream,
                       std::int64_t size, const std::string& md5);
    bool moveItem(const std::u16string& from, const std::u16string& to, bool folder);
    void dump(const std::u16string& path, int depth, std::u16string& text) const;

    std::shared_ptr<LunderRawDriver> raw;
    std::string resourceName;
    std::string resourceId;
    std::shared_ptr<RemoteRepository> cache;
    mutable std::recursive_mutex lock;
    drivers::FileAttributes pending;
    bool hasPending = false;
};

} // namespace tvn::ombrel
