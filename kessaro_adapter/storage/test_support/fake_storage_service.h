#pragma once

// The storage web service on 127.0.0.1 for tests: SOAP at "ws-storage/EndPointImpl" and
// the upload servlet at "ws/storageServlet" on one TLS port. It keeps one account in
// memory, refuses every request whose token does not verify under its partner key, checks
// an upload's length, its hex "Content-MD5" and the digest in its query, and refuses
// what the real service refuses (unknown ids, names taken, a folder moved into itself).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tvn::ombrel::testing {

// What the next request gets instead of its answer.
enum class StorageFault {
    None,
    ServiceFault,    // a SOAP fault with the service's own code "ns1:StorageException"
    ServerFault,     // a SOAP fault with the code "SOAP-ENV:Server"
    Html500,         // an HTML error page with status 500
    NotEnoughSpace,  // an upload refused with the error code NotEnoughSpace
    MissingId,       // a reply whose records carry no "Id"
    Stall,           // no answer at all until the service stops
    StallUpload,     // Stall for the next upload, whatever other requests come first
    HugeReply,       // an upload answered with two megabytes of text
    DeepReply,       // an upload answered with 140,000 nested elements, under a megabyte
    BadSize,         // an upload answered with a "Size" that is no number
};

struct StoredFile {
    std::string id;
    std::string name;
    std::string md5;
    std::int64_t size = 0;
    int folder = 0; // 0: at the resource's top
    std::string resource;
};

struct StoredFolder {
    int id = 0;
    std::string name;
    int parent = 0; // 0: at the resource's top
    std::string resource;
};

class FakeStorageService {
public:
    // Serves with the identity (a PEM file: certificate, then key) given.
    FakeStorageService(const std::filesystem::path& identity, std::string partnerKey,
                       std::string accountId);
    ~FakeStorageService();
    FakeStorageService(const FakeStorageService&) = delete;
    FakeStorageService& operator=(const FakeStorageService&) = delete;

    std::uint16_t port() const;
    // "https://127.0.0.1:<port>/": the endpoint is this plus "ws-storage/EndPointImpl",
    // the servlet base this plus "ws".
    std::string baseUrl() const;

    std::string addResource(const std::string& name);
    // Seeds the account directly (as if uploaded earlier); returns the new id.
    int addFolder(const std::string& resource, int parent, const std::string& name);
    std::string addFile(const std::string& resource, int folder, const std::string& name,
                        std::int64_t size, const std::string& md5);
    void setSpace(std::int64_t used, std::int64_t maximum);

    // The fault for the next request only; Stall holds until the service stops.
    void injectNext(StorageFault fault);

    std::vector<StoredFolder> folders() const;
    std::vector<StoredFile> files() const;
    // Requests refused for a token that did not verify, bad lengths or digests.
    std::vector<std::string> refusals() const;
    // The raw targets of the uploads that passed.
    std::vector<std::string> uploadTargets() const;
    int soapCalls() const;
    // SOAP requests that a stall holds or held, counted once read whole.
    int stalledCalls() const;
    // Uploads that a stall holds or held, counted once their first bytes arrived.
    int stalledUploads() const;

    // A port on 127.0.0.1 where nothing listens.
    static std::uint16_t refusedPort();

    struct State;

private:
    std::shared_ptr<State> state;
    struct Server;
    std::unique_ptr<Server> server;
};

} // namespace tvn::ombrel::testing
