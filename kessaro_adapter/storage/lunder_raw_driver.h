#pragma once

#include "kessaro_adapter/storage/file_info.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace soapOmbrel {
class StorageBindingProxy;
}

namespace tvn::dao {
class IInputStream;
}

namespace tvn::ombrel {

// The code of a failure to reach the service at all.
inline constexpr int kUnreachableHost = 9911;

class LunderOat;
class RemoteRepository;

// A fault that the storage service itself returned.
class LunderRawDriverException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Content that does not have the digest declared for it, as one that changed after it was
// digested: its upload ends before the last byte, so the service keeps what it had.
class DigestMismatchException : public LunderRawDriverException {
public:
    using LunderRawDriverException::LunderRawDriverException;
};

// How the driver reaches the service. The time-outs bound every SOAP call and upload:
// a peer that stops answering ends the call instead of holding the action thread.
struct StorageConnection {
    // CA bundle that the service's certificate must chain to; empty: "cacert.pem"
    // beside the program.
    std::string authorityFile;
    int connectSeconds = 30;
    // Longest wait for the peer to take or give a byte.
    int transferSeconds = 120;
    // Longest an upload may move no byte before that file fails: a service that stops
    // taking a file mid-way must not hold the run for ever.
    int stallSeconds = 300;
};

// The one object that talks to the storage web service: SOAP operations through the
// generated client, uploads by HTTP PUT with libcurl, every request signed. Used by one
// thread at a time; only interrupt() may come from another.
class LunderRawDriver {
public:
    // Throws std::invalid_argument for an address that is plain http outside the loopback,
    // std::logic_error when TLS cannot be set up.
    LunderRawDriver(const std::string& accountId, const std::string& partnerKey,
                    const std::string& storageBaseUrl, const std::string& endpointUrl,
                    const StorageConnection& connection = {});
    virtual ~LunderRawDriver();
    LunderRawDriver(const LunderRawDriver&) = delete;
    LunderRawDriver& operator=(const LunderRawDriver&) = delete;

    std::string getResourceIdByName(const std::string& resourceName);
    // Used space, then maximum.
    std::pair<std::int64_t, std::int64_t> getContainerInfo();
    FileInfoPtr createTopFolder(const std::u16string& folderName, const std::string& resourceId);
    FileInfoPtr createFolder(const std::u16string& folderName, const std::string& parentFolderId);
    void moveFolder(const std::string& folderId, const std::string& newParentFolderId);
    void moveTopFolder(const std::string& folderId, const std::string& resourceId);
    void renameFolder(const std::string& folderId, const std::u16string& newName);
    void deleteFolder(const std::string& folderId);
    void moveFile(const std::string& fileId, const std::string& targetFolderId);
    void moveTopFile(const std::string& fileId, const std::string& resourceId);
    void renameFile(const std::string& fileId, const std::u16string& newName);
    void deleteFile(const std::string& fileId);
    void emptyResource(const std::string& resourceId);
    // The whole resource as a new cache.
    std::shared_ptr<RemoteRepository> getResource(const std::string& resourceId);
    // kind 0: folders then files, 1: files, 2: folders, other: nothing.
    std::vector<FileInfoPtr> getResource(const std::string& resourceId, int kind);
    std::vector<FileInfoPtr> getFolder(const std::string& folderId, int kind);
    FileInfoPtr getFileInfo(const std::string& fileId);
    FileInfoPtr getFolderInfo(const std::string& folderId);

    FileInfoPtr putFile(const std::u16string& localPath, const std::string& targetId,
                        bool toResourceRoot);
    FileInfoPtr createEmptyFile(const std::u16string& fileName, const std::string& targetId,
                                bool toResourceRoot);
    FileInfoPtr putFile(const std::shared_ptr<dao::IInputStream>& source,
                        const std::u16string& fileName, std::int64_t size, const std::string& md5,
                        const std::string& targetId, bool toResourceRoot);

    // The running upload ends at its next block, every later one is refused until
    // clearInterrupt, which a new run calls; a SOAP call under way ends at once.
    void interrupt();
    void clearInterrupt();
    bool isInterrupted();

    void checkResultSOAP(int result, const std::string& methodName);

private:
    struct UploadTransfer;
    // The connection of the SOAP call under way, which a stop shuts.
    struct CallSocket;
    template <typename Call>
    void soapCall(const std::string& methodName, const std::vector<std::string>& values,
                  Call&& call);
    std::vector<FileInfoPtr> listOf(const std::string& methodName, void* folders, void* files,
                                    int kind);
    void readResourceInParts(const std::string& resourceId, RemoteRepository& cache);

    std::shared_ptr<LunderOat> token;
    std::string accountId;
    std::string storageBaseUrl;
    std::string endpointUrl;
    std::shared_ptr<soapOmbrel::StorageBindingProxy> proxy;
    StorageConnection connection;
    void* uploadHandle = nullptr; // libcurl easy handle, cleaned up by the destructor
    std::shared_ptr<void> curlHolder;
    bool stopped = false;
    std::mutex stopLock;
    std::unique_ptr<CallSocket> callSocket;
};

// A local file ready to upload: its stream, size and MD5. Throws std::invalid_argument
// "LunderRawDriver::putFile : the file doesn't exist = <path>" when no file is there.
struct LocalContent {
    std::shared_ptr<dao::IInputStream> stream;
    std::int64_t size = 0;
    std::string md5;
};
LocalContent openLocalContent(const std::u16string& localPath);

// The UTC seconds of an upload reply's date: "2010-03-04T10:00:00+01:00", with "Z",
// "+hhmm" or no zone also read; empty when the text is no date.
std::optional<std::int64_t> parseDate(const std::string& text);

// The name itself, or std::invalid_argument for a name the loaded tree would refuse
// (empty, ".", "..", or holding a separator): stored once, it would make every later
// load of the resource fail.
const std::string& storableName(const std::string& name, const std::string& methodName);

} // namespace tvn::ombrel
