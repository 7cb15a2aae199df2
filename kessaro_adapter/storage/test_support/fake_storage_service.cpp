/*
 * Stands in for the storage service over TLS on the loopback address, with one account held in
 * memory. SOAP calls arrive by POST and go through a Binding made for that request; uploads arrive
 * by PUT, where the body is digested as it streams in and the stored result is answered once it is
 * complete. Both paths check the request's token and work on one State, guarded by its mutex.
 * Tests seed that State, inject a fault for the next request, and read back what was stored,
 * refused or stalled.
 */
#include "kessaro_adapter/storage/test_support/fake_storage_service.h"

#include "envH.h"
#include "soapOmbrelStorageBindingService.h"
#include "testing/loopback/http_server.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <sstream>

namespace tvn::ombrel::testing {

namespace {

using namespace soapOmbrel;

// Must equal the schema namespace in the service's header, or clients will not recognise the fault
// detail built with it.
const char* const kNamespace = "http://storage.ombrel.invalid/ws/ws-storage";

// Writes two lower-case digits a byte, high half first: 0x4f gives 4 and 15, so "4f". Tokens and
// digests are compared as text, so the case matters.
std::string hex(const unsigned char* bytes, unsigned int length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The token as the service computes it, written apart from the client's own code so
// that a fault there does not verify itself.
std::string expectedToken(const std::string& key, const std::string& account,
                          const std::string& method, std::vector<std::string> values) {
    // The account is sorted in with the values, so the order of a call's arguments has no effect.
    // For getFolder with "40" and "false" on account acc-7, the hashed lines are accountid=acc-7,
    // method=getfolder, 40, acc-7 and false, each ended by a newline.
    values.push_back(account);
    std::sort(values.begin(), values.end());
    std::string text = "accountid=" + account + "\nmethod=";
    // Lowers only the ASCII letters, so the result does not depend on the locale.
    for (char c : method)
        text += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    text += "\n";
    for (const auto& value : values)
        text += value + "\n";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC-SHA1 gives 20 bytes, so a token is 40 hex digits long.
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest, &length);
    return hex(digest, length);
}

// Escapes text for element content and for attributes in double quotes. Apostrophes pass
// unchanged, so an attribute built with this must not use single quotes.
std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Undoes percent escapes only: a plus sign stays a plus, and a percent sign without two hex digits
// after it is copied as it stands.
std::string percentDecoded(const std::string& text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length test comes first so that both digits exist before they are read. In "a%20b"
        // the escape at index 1 becomes a space, i moves on to 3, and the loop's own step brings
        // it to the "b".
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
            continue;
        }
        decoded += text[i];
    }
    return decoded;
}

// Splits the part after the question mark into names and decoded values. Without a question mark
// the map is empty, a pair without an equals sign is skipped, and of two pairs with the same name
// the first is kept.
std::map<std::string, std::string> queryOf(const std::string& target) {
    std::map<std::string, std::string> values;
    const std::size_t question = target.find('?');
    if (question == std::string::npos)
        return values;
    std::stringstream pairs(target.substr(question + 1));
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        // A value sent unescaped splits here and then fails its checks, as on the service.
        values.emplace(pair.substr(0, equals), percentDecoded(pair.substr(equals + 1)));
    }
    return values;
}

// Accepts one to nine digits, which keeps the value below the int limit so that stoi cannot
// overflow. On failure id is left alone. "0" parses, but callers then look the id up in the folder
// table, whose generated ids start at 40.
bool parseFolderId(const std::string& text, int& id) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    id = std::stoi(text);
    return true;
}

// The progress of one PUT body: a running MD5, the bytes seen and the fault chosen for it. It owns
// the digest context, so it cannot be copied.
struct Upload {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    std::int64_t received = 0;
    // Taken when the request's head arrives and kept here, since the answer is built later and
    // needs the same fault.
    StorageFault fault = StorageFault::None;
    Upload() { EVP_DigestInit_ex(digest, EVP_md5(), nullptr); }
    ~Upload() { EVP_MD_CTX_free(digest); }
    Upload(const Upload&) = delete;
    Upload& operator=(const Upload&) = delete;
    // Finishes the digest, so it may be called once, after the last block.
    std::string md5() {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(digest, bytes, &length);
        return hex(bytes, length);
    }
};

} // namespace

// The whole account and the test's controls. The service object, the server and its handlers share
// ownership of it.
struct FakeStorageService::State {
    std::string key;
    std::string account;
    // Taken by the callers. The helpers below expect it to be held and must not lock it
    // themselves, because a std::mutex cannot be locked twice by one thread.
    mutable std::mutex lock;
    // Wakes stalled uploads when the service is being destroyed; stopping is the condition they
    // wait for.
    std::condition_variable stopped;
    bool stopping = false;
    std::vector<std::pair<std::string, std::string>> resources; // id, name
    // Folders keyed by id. A parent of 0 means that the folder lies directly in its resource, and
    // the same holds for a file's folder.
    std::map<int, StoredFolder> folderTable;
    std::map<std::string, StoredFile> fileTable;
    int nextFolder = 40;
    int nextFile = 1;
    int nextResource = 1;
    // Changed by uploads and by setSpace. Adding files directly or deleting them leaves it as it
    // is.
    std::int64_t used = 0;
    std::int64_t maximum = 1LL << 40;
    // Room for one fault: injecting another before it is taken replaces it.
    StorageFault pending = StorageFault::None;
    std::vector<std::string> refusalList;
    std::vector<std::string> uploads;
    int calls = 0;
    // Counts body blocks that were made to wait, while stalledCalls counts SOAP requests that were
    // left hanging.
    int stalls = 0;
    int stalledCalls = 0;
    // Uploads by connection number, which is how the finished request finds the body that was
    // streamed before it.
    std::map<int, std::shared_ptr<Upload>> running;

    // Hands out the pending fault once and clears it. StallUpload is passed over by SOAP calls and
    // stays pending; the next upload receives it as a plain Stall.
    StorageFault takeFault(bool upload = false) {
        if (pending == StorageFault::StallUpload && !upload)
            return StorageFault::None;
        const StorageFault fault =
            pending == StorageFault::StallUpload ? StorageFault::Stall : pending;
        pending = StorageFault::None;
        return fault;
    }
    bool hasResource(const std::string& id) const {
        return std::any_of(resources.begin(), resources.end(),
                           [&](const auto& entry) { return entry.first == id; });
    }
    // Compares exact names among the folders with the same parent. Files are not looked at, so a
    // file and a folder may share a name.
    bool folderNameTaken(const std::string& resource, int parent, const std::string& name) const {
        return std::any_of(folderTable.begin(), folderTable.end(), [&](const auto& entry) {
            return entry.second.resource == resource && entry.second.parent == parent &&
                   entry.second.name == name;
        });
    }
    // The pointer leads into the map and stays valid until that file is erased, since adding to a
    // std::map does not move its entries.
    StoredFile* fileNamed(const std::string& resource, int folder, const std::string& name) {
        for (auto& [id, file] : fileTable) {
            if (file.resource == resource && file.folder == folder && file.name == name)
                return &file;
        }
        return nullptr;
    }
    // Climbs the parent links until it meets the ancestor or reaches 0. A folder counts as within
    // itself. The links must form no loop and each parent must exist, or the climb would not end
    // or at() would throw.
    bool isWithin(int folder, int ancestor) const {
        while (folder != 0) {
            if (folder == ancestor)
                return true;
            folder = folderTable.at(folder).parent;
        }
        return false;
    }
    void eraseFolder(int id) {
        // Removes the files directly in this folder; those further down go when the calls below
        // reach their own folders.
        for (auto it = fileTable.begin(); it != fileTable.end();)
            it = it->second.folder == id ? fileTable.erase(it) : std::next(it);
        // The child ids are gathered before any is erased, because the recursive calls change
        // folderTable and could remove the entry a loop over it stands on.
        std::vector<int> children;
        for (const auto& [childId, child] : folderTable) {
            if (child.parent == id)
                children.push_back(childId);
        }
        for (int child : children)
            eraseFolder(child);
        folderTable.erase(id);
    }
};

namespace {

// One SOAP request, answered from the account under its lock.
class Binding : public StorageBindingService {
public:
    // SOAP_ENC_PLAIN leaves the HTTP headers out of the output, as the loopback server writes its
    // own.
    Binding(FakeStorageService::State& state, StorageFault fault)
        : StorageBindingService(SOAP_C_UTFSTRING | SOAP_ENC_PLAIN), state(state), injected(fault) {}

    int GetContainer(const std::string& account, const std::string& oat,
                     ns1__GetContainerResponse& response) override {
        // Every served operation starts this way: check returns SOAP_OK, which is 0, or the status
        // of a fault that is already set and only has to be passed back. The listed values are the
        // call's arguments without the account.
        if (int refused = check(account, oat, "getContainer", {}))
            return refused;
        // Records come from the context's own memory, so nothing here frees them; destroy releases
        // them after the reply is written.
        auto* container = soap_new_ns1__Container(this);
        container->MaxSpace = number<LONG64>(state.maximum);
        container->UsedSpace = number<LONG64>(state.used);
        for (const auto& [id, name] : state.resources) {
            auto* resource = soap_new_ns1__ResourceInfo(this);
            resource->Id = text(id);
            resource->Name = text(name);
            container->Resources.push_back(resource);
        }
        response.Container = container;
        return SOAP_OK;
    }
    int GetContainerInfo(const std::string& account, const std::string& oat,
                         ns1__GetContainerInfoResponse& response) override {
        if (int refused = check(account, oat, "getContainerInfo", {}))
            return refused;
        // The figures are those of GetContainer, without the list of resources.
        response.ContainerInfo = soap_new_ns1__ContainerInfo(this);
        response.ContainerInfo->MaxSpace = number<LONG64>(state.maximum);
        response.ContainerInfo->UsedSpace = number<LONG64>(state.used);
        return SOAP_OK;
    }
    int CreateTopFolder(const std::string& account, const std::string& oat,
                        const std::string& resource, const std::string& foldername,
                        ns1__CreateTopFolderResponse& response) override {
        if (int refused = check(account, oat, "createTopFolder", {resource, foldername}))
            return refused;
        if (!state.hasResource(resource))
            return serviceFault("ResourceNotFound", resource);
        if (int refused = acceptableName(resource, 0, foldername))
            return refused;
        // Parent 0 puts the new folder at the top of the resource.
        response.FolderInfo = folderRecord(newFolder(resource, 0, foldername));
        return SOAP_OK;
    }
    int CreateFolder(const std::string& account, const std::string& oat,
                     const std::string& foldername, const std::string& folderparent,
                     ns1__CreateFolderResponse& response) override {
        if (int refused = check(account, oat, "createFolder", {foldername, folderparent}))
            return refused;
        int parent = 0;
        // An id that is not a number and one that names no folder get the same fault.
        if (!parseFolderId(folderparent, parent) || state.folderTable.count(parent) == 0)
            return serviceFault("FolderNotFound", folderparent);
        // A new folder belongs to the resource of its parent, which the request does not name.
        const std::string resource = state.folderTable.at(parent).resource;
        if (int refused = acceptableName(resource, parent, foldername))
            return refused;
        response.FolderInfo = folderRecord(newFolder(resource, parent, foldername));
        return SOAP_OK;
    }
    int MoveFolder(const std::string& account, const std::string& oat, const std::string& folder,
                   const std::string& folderparent, ns1__MoveFolderResponse& response) override {
        if (int refused = check(account, oat, "moveFolder", {folder, folderparent}))
            return refused;
        int id = 0;
        int parent = 0;
        // Both folders must exist before anything is changed. An id of 0 names no stored folder,
        // so a move to the top level goes through MoveTopFolder.
        if (!parseFolderId(folder, id) || state.folderTable.count(id) == 0 ||
            !parseFolderId(folderparent, parent) || state.folderTable.count(parent) == 0)
            return serviceFault("FolderNotFound", folder + " " + folderparent);
        // Putting a folder under itself or a descendant would close a loop in the parent links,
        // and every later climb through them would run without end.
        if (state.isWithin(parent, id))
            return serviceFault("OperationNotAllowed", "a folder cannot move into itself");
        return moveFolderTo(id, state.folderTable.at(parent).resource, parent, response.Folder);
    }
    int MoveTopFolder(const std::string& account, const std::string& oat, const std::string& folder,
                      const std::string& resource, ns1__MoveTopFolderResponse& response) override {
        if (int refused = check(account, oat, "moveTopFolder", {folder, resource}))
            return refused;
        int id = 0;
        if (!parseFolderId(folder, id) || state.folderTable.count(id) == 0)
            return serviceFault("FolderNotFound", folder);
        if (!state.hasResource(resource))
            return serviceFault("ResourceNotFound", resource);
        // The top level lies within no folder, so no loop can arise and the test made by
        // MoveFolder is not needed.
        return moveFolderTo(id, resource, 0, response.Folder);
    }
    int RenameFolder(const std::string& account, const std::string& oat, const std::string& folder,
                     const std::string& foldername, ns1__RenameFolderResponse&) override {
        if (int refused = check(account, oat, "renameFolder", {folder, foldername}))
            return refused;
        int id = 0;
        if (!parseFolderId(folder, id) || state.folderTable.count(id) == 0)
            return serviceFault("FolderNotFound", folder);
        StoredFolder& stored = state.folderTable.at(id);
        // The folder itself is among those compared, so a rename to the name it already has is
        // refused as taken.
        if (int refused = acceptableName(stored.resource, stored.parent, foldername))
            return refused;
        stored.name = foldername;
        return SOAP_OK;
    }
    int DeleteFolder(const std::string& account, const std::string& oat, const std::string& folder,
                     ns1__DeleteFolderResponse&) override {
        if (int refused = check(account, oat, "deleteFolder", {folder}))
            return refused;
        int id = 0;
        if (!parseFolderId(folder, id) || state.folderTable.count(id) == 0)
            return serviceFault("FolderNotFound", folder);
        // Takes the whole subtree with it, files included.
        state.eraseFolder(id);
        return SOAP_OK;
    }
    int MoveFile(const std::string& account, const std::string& oat, const std::string& file,
                 const std::string& folder, ns1__MoveFileResponse& response) override {
        if (int refused = check(account, oat, "moveFile", {file, folder}))
            return refused;
        int id = 0;
        if (!parseFolderId(folder, id) || state.folderTable.count(id) == 0)
            return serviceFault("FolderNotFound", folder);
        // The folder was looked up first, so when both ids are unknown the answer is
        // FolderNotFound.
        return moveFileTo(file, state.folderTable.at(id).resource, id, response.FileInfo);
    }
    int MoveTopFile(const std::string& account, const std::string& oat, const std::string& file,
                    const std::string& resource, ns1__MoveTopFileResponse& response) override {
        if (int refused = check(account, oat, "moveTopFile", {file, resource}))
            return refused;
        if (!state.hasResource(resource))
            return serviceFault("ResourceNotFound", resource);
        return moveFileTo(file, resource, 0, response.FileInfo);
    }
    int RenameFile(const std::string& account, const std::string& oat, const std::string& file,
                   const std::string& filename, ns1__RenameFileResponse&) override {
        if (int refused = check(account, oat, "renameFile", {file, filename}))
            return refused;
        const auto found = state.fileTable.find(file);
        if (found == state.fileTable.end())
            return serviceFault("FileNotFound", file);
        // As with folders, the file's present name counts as taken.
        if (state.fileNamed(found->second.resource, found->second.folder, filename) != nullptr)
            return serviceFault("FileNameAlreadyExists", filename);
        // Only the name changes. The id that clients hold stays good.
        found->second.name = filename;
        return SOAP_OK;
    }
    int DeleteFile(const std::string& account, const std::string& oat, const std::string& file,
                   ns1__DeleteFileResponse&) override {
        if (int refused = check(account, oat, "deleteFile", {file}))
            return refused;
        if (state.fileTable.erase(file) == 0)
            return serviceFault("FileNotFound", file);
        return SOAP_OK;
    }
    int EmptyResource(const std::string& account, const std::string& oat,
                      const std::string& resource, ns1__EmptyResourceResponse&) override {
        if (int refused = check(account, oat, "emptyResource", {resource}))
            return refused;
        if (!state.hasResource(resource))
            return serviceFault("ResourceNotFound", resource);
        // Each file and folder records its own resource, so one pass over each table reaches every
        // depth. The erase call returns the next entry, which keeps the iterator usable.
        for (auto it = state.fileTable.begin(); it != state.fileTable.end();)
            it = it->second.resource == resource ? state.fileTable.erase(it) : std::next(it);
        for (auto it = state.folderTable.begin(); it != state.folderTable.end();)
            it = it->second.resource == resource ? state.folderTable.erase(it) : std::next(it);
        return SOAP_OK;
    }
    int GetResource(const std::string& account, const std::string& oat, const std::string& resource,
                    bool recursive, ns1__GetResourceResponse& response) override {
        // The flag enters the token as the word "true" or "false", so a client has to hash the
        // same spelling.
        if (int refused =
                check(account, oat, "getResource", {resource, recursive ? "true" : "false"}))
            return refused;
        const auto found = std::find_if(state.resources.begin(), state.resources.end(),
                                        [&](const auto& entry) { return entry.first == resource; });
        if (found == state.resources.end())
            return serviceFault("ResourceNotFound", resource);
        auto* record = soap_new_ns1__Resource(this);
        record->Id = text(found->first);
        record->Name = text(found->second);
        // Folder 0 selects what lies directly in the resource.
        fillContent(resource, 0, recursive, record->Files, record->Folders);
        response.Resource = record;
        return SOAP_OK;
    }
    int GetFolder(const std::string& account, const std::string& oat, const std::string& folder,
                  bool recursive, ns1__GetFolderResponse& response) override {
        if (int refused = check(account, oat, "getFolder", {folder, recursive ? "true" : "false"}))
            return refused;
        int id = 0;
        if (!parseFolderId(folder, id) || state.folderTable.count(id) == 0)
            return serviceFault("FolderNotFound", folder);
        // The folder's own content is always listed; the flag decides about the content of its
        // subfolders.
        response.Folder = fullFolder(state.folderTable.at(id), recursive);
        return SOAP_OK;
    }
    int GetFileInfo(const std::string& account, const std::string& oat, const std::string& file,
                    ns1__GetFileInfoResponse& response) override {
        if (int refused = check(account, oat, "getFileInfo", {file}))
            return refused;
        const auto found = state.fileTable.find(file);
        if (found == state.fileTable.end())
            return serviceFault("FileNotFound", file);
        response.FileInfo = fileRecord(found->second);
        return SOAP_OK;
    }
    int GetFolderInfo(const std::string& account, const std::string& oat, const std::string& folder,
                      ns1__GetFolderInfoResponse& response) override {
        if (int refused = check(account, oat, "getFolderInfo", {folder}))
            return refused;
        int id = 0;
        if (!parseFolderId(folder, id) || state.folderTable.count(id) == 0)
            return serviceFault("FolderNotFound", folder);
        response.FolderInfo = folderRecord(state.folderTable.at(id));
        return SOAP_OK;
    }

    // soapAnswer makes a new Binding for each request, so no copy is asked for here.
    StorageBindingService* copy() override { return nullptr; }

    // The operations nothing of this system calls.
    int CopyFile(const std::string&, const std::string&, const std::string&, const std::string&,
                 const std::string&, ns1__CopyFileResponse&) override {
        return unused();
    }
    int CopyFolder(const std::string&, const std::string&, const std::string&, const std::string&,
                   const std::string&, ns1__CopyFolderResponse&) override {
        return unused();
    }
    int CopyTopFile(const std::string&, const std::string&, const std::string&, const std::string&,
                    const std::string&, ns1__CopyTopFileResponse&) override {
        return unused();
    }
    int CopyTopFolder(const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&,
                      ns1__CopyTopFolderResponse&) override {
        return unused();
    }
    int GetFile(const std::string&, const std::string&, const std::string&,
                ns1__GetFileResponse&) override {
        return unused();
    }
    int GetResourceInfo(const std::string&, const std::string&, const std::string&,
                        ns1__GetResourceInfoResponse&) override {
        return unused();
    }
    int GetSecureSharedFile(const std::string&, const std::string&, const std::string&,
                            const std::string&, const std::string&,
                            ns1__GetSecureSharedFileResponse&) override {
        return unused();
    }
    int GetSharedFile(const std::string&, const std::string&, const std::string&,
                      ns1__GetSharedFileResponse&) override {
        return unused();
    }
    int IsFileExistWithinFolder(const std::string&, const std::string&, const std::string&,
                                const std::string&,
                                ns1__IsFileExistWithinFolderResponse&) override {
        return unused();
    }
    int IsFileShared(const std::string&, const std::string&, const std::string&,
                     ns1__IsFileSharedResponse&) override {
        return unused();
    }
    int PutFile(const std::string&, const std::string&, const std::string&, const std::string&,
                const xsd__base64Binary&, const std::string&, LONG64, bool,
                ns1__PutFileResponse&) override {
        return unused();
    }
    int PutTopFile(const std::string&, const std::string&, const std::string&, const std::string&,
                   const xsd__base64Binary&, const std::string&, LONG64, bool,
                   ns1__PutTopFileResponse&) override {
        return unused();
    }
    int Search(const std::string&, const std::string&, const std::string&,
               ns1__SearchResponse&) override {
        return unused();
    }
    int ShareFile(const std::string&, const std::string&, const std::string&,
                  ns1__ShareFileResponse&) override {
        return unused();
    }
    int UnshareFile(const std::string&, const std::string&, const std::string&,
                    ns1__UnshareFileResponse&) override {
        return unused();
    }

private:
    // Answers without going through check, so these calls are neither counted nor listed as
    // refusals.
    int unused() { return serviceFault("OperationNotAllowed", "not served by the fake"); }

    // Counts the call, verifies its account and token, then applies an injected fault. A request
    // with a wrong token is refused as such even when a fault was injected, and that fault is
    // spent.
    int check(const std::string& account, const std::string& oat, const char* method,
              std::vector<std::string> values) {
        ++state.calls;
        if (account != state.account ||
            oat != expectedToken(state.key, state.account, method, std::move(values))) {
            // The method as its caller spells it, then the reason, as in "getContainer: token".
            state.refusalList.push_back(std::string(method) + ": token");
            return serviceFault("AccessDenied", "the request token does not verify");
        }
        if (injected == StorageFault::ServiceFault)
            return serviceFault("StorageException", "injected service fault");
        // A fault of the server in general, without the StorageError detail that serviceFault
        // sends.
        if (injected == StorageFault::ServerFault)
            return soap_receiverfault("injected server fault", "<reason>injected</reason>");
        return SOAP_OK;
    }

    // Fails the call as the service does, with a StorageError element as literal XML in the
    // fault's detail. The message may hold names from the request and is escaped; the codes are
    // constants from this code.
    int serviceFault(const std::string& code, const std::string& message) {
        const std::string detail = std::string("<ns1:StorageError xmlns:ns1=\"") + kNamespace +
                                   "\"><ns1:Code>" + code + "</ns1:Code><ns1:Message>" +
                                   xmlEscaped(message) + "</ns1:Message></ns1:StorageError>";
        soap_senderfault(message.c_str(), detail.c_str());
        ::soap_fault(this);
        // Replaces the generic sender code set above with the service's own, such as
        // ns1:FolderNotFound. The copy lives in the context because the fault is written after
        // this method has returned.
        this->fault->faultcode = soap_strdup(this, ("ns1:" + code).c_str());
        return SOAP_FAULT;
    }

    // The name rules for creating and renaming folders: not empty, not a dot or two dots, no
    // slash, and not used by another folder in the same place.
    int acceptableName(const std::string& resource, int parent, const std::string& name) {
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return serviceFault("ParamNotWellFormed", name);
        if (state.folderNameTaken(resource, parent, name))
            return serviceFault("FolderNameAlreadyExists", name);
        return SOAP_OK;
    }

    // The reference leads to the entry in the table, not to the local folder, so it is good for as
    // long as the folder is stored.
    const StoredFolder& newFolder(const std::string& resource, int parent,
                                  const std::string& name) {
        StoredFolder folder{state.nextFolder++, name, parent, resource};
        return state.folderTable[folder.id] = folder;
    }

    // The records hold pointers, so each value is copied into the context's memory, where it lasts
    // until the reply has been written.
    std::string* text(const std::string& value) {
        std::string* copy = soap_new_std__string(this);
        *copy = value;
        return copy;
    }

    // soap_malloc runs no constructor, so this is for plain numbers only; strings go through text.
    template <typename Value> Value* number(Value value) {
        auto* copy = static_cast<Value*>(soap_malloc(this, sizeof(Value)));
        *copy = value;
        return copy;
    }

    // Fills the fields that a short and a full folder record have in common. With MissingId
    // injected the Id stays null and its attribute is left out, which the client's conversion
    // reports as a malformed reply.
    template <typename Record> void setFolderFields(Record* record, const StoredFolder& folder) {
        if (injected != StorageFault::MissingId) {
            record->Id = number<int>(folder.id);
        }
        record->Name = text(folder.name);
        record->Date = number<time_t>(std::time(nullptr));
        record->Size = number<LONG64>(0);
    }

    ns1__FolderInfo* folderRecord(const StoredFolder& folder) {
        auto* record = soap_new_ns1__FolderInfo(this);
        setFolderFields(record, folder);
        return record;
    }

    // Leaves Shared and Type at their defaults, as the fake keeps neither for a file.
    ns1__FileInfo* fileRecord(const StoredFile& file) {
        auto* record = soap_new_ns1__FileInfo(this);
        if (injected != StorageFault::MissingId)
            record->Id = text(file.id);
        record->Name = text(file.name);
        record->Md5 = text(file.md5);
        record->Date = number<time_t>(std::time(nullptr));
        record->Size = number<LONG64>(file.size);
        return record;
    }

    // Calls fillContent, which calls this again for subfolders when the request is recursive.
    ns1__Folder* fullFolder(const StoredFolder& folder, bool recursive) {
        auto* record = soap_new_ns1__Folder(this);
        setFolderFields(record, folder);
        fillContent(folder.resource, folder.id, recursive, record->Files, record->Folders);
        return record;
    }

    // Lists the files and folders directly in one place, each in id order. The resource is
    // compared as well as the folder, because folder 0 stands for the top of every resource.
    void fillContent(const std::string& resource, int folder, bool recursive,
                     std::vector<ns1__FileInfo*>& files, std::vector<ns1__Folder*>& folders) {
        for (const auto& [id, file] : state.fileTable) {
            if (file.resource == resource && file.folder == folder)
                files.push_back(fileRecord(file));
        }
        for (const auto& [id, child] : state.folderTable) {
            if (child.resource != resource || child.parent != folder)
                continue;
            if (recursive) {
                folders.push_back(fullFolder(child, true));
                continue;
            }
            // A subfolder in a flat listing has its own fields and two empty lists, so a client
            // cannot take those lists to mean that it is empty.
            auto* record = soap_new_ns1__Folder(this);
            setFolderFields(record, child);
            folders.push_back(record);
        }
    }

    // The reply's record is a whole folder, so it travels with xsi:type="ns1:Folder".
    int moveFolderTo(int id, const std::string& resource, int parent, ns1__FolderInfo*& reply) {
        StoredFolder& folder = state.folderTable.at(id);
        // The name is tested before anything changes, so a refused move leaves the tree as it was.
        if (state.folderNameTaken(resource, parent, folder.name))
            return serviceFault("FolderDestinationAlreadyContainFolder", folder.name);
        // The loop finds the folder itself as well, since isWithin counts it. The repeat only sets
        // the same resource twice.
        std::vector<int> moved{id};
        for (const auto& [otherId, other] : state.folderTable) {
            if (state.isWithin(otherId, id))
                moved.push_back(otherId);
        }
        for (int each : moved)
            state.folderTable.at(each).resource = resource;
        // Files record their resource themselves, so those anywhere in the moved subtree must be
        // updated along with the folders.
        for (auto& [fileId, file] : state.fileTable) {
            if (file.folder != 0 && state.isWithin(file.folder, id))
                file.resource = resource;
        }
        // Only the moved folder gets a new parent; the ones below it keep their links and come
        // along.
        folder.parent = parent;
        reply = fullFolder(folder, false);
        return SOAP_OK;
    }

    int moveFileTo(const std::string& file, const std::string& resource, int folder,
                   ns1__FileInfo*& reply) {
        const auto found = state.fileTable.find(file);
        if (found == state.fileTable.end())
            return serviceFault("FileNotFound", file);
        // The name must be free at the destination, so a move to the place where the file already
        // lies is refused too.
        if (state.fileNamed(resource, folder, found->second.name) != nullptr)
            return serviceFault("FileNameAlreadyExists", found->second.name);
        found->second.resource = resource;
        found->second.folder = folder;
        reply = fileRecord(found->second);
        return SOAP_OK;
    }

    // The caller holds the lock for as long as the request is served, so the methods use the state
    // without locking.
    FakeStorageService::State& state;
    StorageFault injected;
};

// The upload servlet reports its errors with status 200 and an error document, so a client has to
// read the body to learn that an upload failed.
loopback::Reply storageError(const std::string& code, const std::string& message) {
    return loopback::Answer("200 OK",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<StorageError><Code>" +
                                code + "</Code><Message>" + xmlEscaped(message) +
                                "</Message></StorageError>",
                            {"Content-Type: text/xml"});
}

// An answer that is not XML at all, for the case where the web server fails in place of the
// service.
loopback::Reply htmlError() {
    return loopback::Answer("500 Internal Server Error",
                            "<html><body><h1>Internal Server Error</h1></body></html>",
                            {"Content-Type: text/html"});
}

// The servlet's own date form: local time with a "+01:00" offset.
std::string servletDate(std::time_t moment) {
    // The hour is added to the moment itself and the result formatted as UTC, so the host's time
    // zone plays no part. A moment of 09:00:00 UTC is written as 10:00:00+01:00, which names the
    // same instant.
    const std::time_t shifted = moment + 3600;
    std::tm parts{};
    gmtime_r(&shifted, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+01:00", &parts);
    return text;
}

} // namespace

struct FakeStorageService::Server {
    // Declared before http, whose handlers copy this pointer while the members are being set up.
    // The copies keep the state alive for as long as a handler exists.
    std::shared_ptr<State> state;
    loopback::HttpServer http;

    Server(std::shared_ptr<State> shared, const std::filesystem::path& identity)
        : state(std::move(shared)),
          http(
              [state = state](const loopback::Request& request) { return answer(*state, request); },
              identity) {
        http.KeepNoRequests();
        // Called with the head of a request, before its body. Only a PUT gets a consumer for its
        // blocks; SOAP calls are read whole from request.body.
        http.StreamBodies(
            [state = state](const loopback::Request& head) -> loopback::HttpServer::BodyConsumer {
                if (head.method != "PUT")
                    return nullptr;
                auto upload = std::make_shared<Upload>();
                {
                    std::lock_guard guard(state->lock);
                    // The fault is taken this early so that a stall can strike in the middle of
                    // the body.
                    upload->fault = state->takeFault(true);
                    state->running[head.connection] = upload;
                }
                return [state, upload](std::string_view block) {
                    if (upload->fault == StorageFault::Stall) {
                        std::unique_lock hold(state->lock);
                        ++state->stalls;
                        // The wait gives up the lock while it lasts, so other requests go on and
                        // the test can read the stall count.
                        state->stopped.wait(hold, [&] { return state->stopping; });
                        return;
                    }
                    // The digest and the byte count belong to this one upload, so blocks are added
                    // without taking the lock.
                    EVP_DigestUpdate(upload->digest, block.data(), block.size());
                    upload->received += static_cast<std::int64_t>(block.size());
                };
            });
    }

    static loopback::Reply answer(State& state, const loopback::Request& request) {
        // Cuts off the query. Without a question mark find returns npos, and substr then keeps the
        // whole target.
        const std::string path = request.target.substr(0, request.target.find('?'));
        if (request.method == "POST" && path == "/ws-storage/EndPointImpl")
            return soapAnswer(state, request);
        if (request.method == "PUT" && path == "/ws/storageServlet")
            return uploadAnswer(state, request);
        return loopback::Answer("404 Not Found", "");
    }

    static loopback::Reply soapAnswer(State& state, const loopback::Request& request) {
        // Held until the reply is built, so SOAP calls and upload answers change the account one
        // at a time.
        std::lock_guard guard(state.lock);
        const StorageFault fault = state.takeFault();
        if (fault == StorageFault::Stall) {
            // A stalled or HTML-answered request does not reach check, so soapCalls does not count
            // it.
            ++state.stalledCalls;
            return loopback::Reply().Hang();
        }
        if (fault == StorageFault::Html500)
            return htmlError();
        std::istringstream in(request.body);
        std::ostringstream out;
        Binding binding(state, fault);
        // The runtime reads the request from one string and writes its reply to another; the HTTP
        // side stays with the loopback server.
        binding.is = &in;
        binding.os = &out;
        const int status = binding.serve();
        // Frees the records only now that serve has written them to out.
        binding.destroy();
        // SOAP faults travel with status 500, as SOAP over HTTP prescribes.
        return loopback::Answer(status == SOAP_OK ? "200 OK" : "500 Internal Server Error",
                                out.str(), {"Content-Type: text/xml; charset=utf-8"});
    }

    // Answers an upload whose body has been read. Injected reply faults come first, then the
    // checks on token, parameters, length, digest, target and space; the file table changes only
    // after all of them have passed.
    static loopback::Reply uploadAnswer(State& state, const loopback::Request& request) {
        std::lock_guard guard(state.lock);
        const auto running = state.running.find(request.connection);
        if (running == state.running.end())
            return htmlError();
        const std::shared_ptr<Upload> upload = running->second;
        // Forgets the upload at once, so the same connection can bring another.
        state.running.erase(running);
        if (upload->fault == StorageFault::Stall)
            return loopback::Reply().Hang();
        if (upload->fault == StorageFault::Html500)
            return htmlError();
        // 2 MiB of text that is not XML, for clients that limit how much of a reply they read.
        if (upload->fault == StorageFault::HugeReply)
            return loopback::Answer("200 OK", std::string(2 << 20, 'x'),
                                    {"Content-Type: text/xml"});
        if (upload->fault == StorageFault::DeepReply) {
            std::string deep;
            // 140,000 opening tags without a closing one come to 420,000 bytes: modest in size but
            // extremely deep for a parser.
            for (int level = 0; level < 140'000; ++level)
                deep += "<a>";
            return loopback::Answer("200 OK", deep, {"Content-Type: text/xml"});
        }
        // Looked up with square brackets from here on, so a missing parameter reads as empty text
        // and fails its check like a wrong one.
        auto query = queryOf(request.target);
        const std::string method = query["method"];
        const bool top = method == "putTopFile";
        const std::string targetName = top ? "resourceid" : "folderid";
        const std::string target = query[targetName];
        // Taken once and kept, because the digest can be finished only one time and is needed
        // again when the file is stored.
        const std::string received = upload->md5();
        // Records the reason for the test, as in "putFile: digest", and returns the matching error
        // document.
        auto refuse = [&](const std::string& code, const std::string& why) {
            state.refusalList.push_back(method + ": " + why);
            return storageError(code, why);
        };
        // The token covers the method twice, once in its own line and once among the values, and
        // every parameter except the account and the token itself.
        if ((method != "putFile" && method != "putTopFile") ||
            query["accountid"] != state.account ||
            query["oat"] != expectedToken(state.key, state.account, method,
                                          {method, query["filename"], target, query["force"],
                                           query["format"], query["filesize"], query["filemd5"]}))
            return refuse("AccessDenied", "token");
        if (query["force"] != "true" || query["format"] != "xml" || query["filename"].empty())
            return refuse("ParamNotWellFormed", "parameters");
        // The announced length, the bytes that arrived and the signed parameter must all agree.
        // They are compared as text, so a length with leading zeros is refused.
        if (request.Header("Content-Length") != query["filesize"] ||
            std::to_string(upload->received) != query["filesize"])
            return refuse("ParamNotWellFormed", "length");
        // The header, the signed parameter and the digest of the received bytes must match. All
        // are hex text, and the computed one is in lower case.
        if (request.Header("Content-MD5") != query["filemd5"] || received != query["filemd5"])
            return refuse("ParamNotWellFormed", "digest");
        int folder = 0;
        std::string resource = target;
        if (!top) {
            if (!parseFolderId(target, folder) || state.folderTable.count(folder) == 0)
                return refuse("FolderNotFound", "folder");
            resource = state.folderTable.at(folder).resource;
        } else if (!state.hasResource(target)) {
            return refuse("ResourceNotFound", "resource");
        }
        // An upload that fills the account exactly still fits. This error is not put in the
        // refusal list, since the request itself was in order.
        if (upload->fault == StorageFault::NotEnoughSpace ||
            state.used + upload->received > state.maximum)
            return storageError("NotEnoughSpace", "the account is full");
        // A file of the same name in the same place is overwritten and keeps its id; otherwise an
        // empty entry is added first.
        StoredFile* file = state.fileNamed(resource, folder, query["filename"]);
        if (file == nullptr) {
            StoredFile added{
                "f" + std::to_string(state.nextFile++), query["filename"], "", 0, folder, resource};
            // Points at the entry in the table, because added goes away at the end of this block.
            file = &(state.fileTable[added.id] = added);
        }
        // Must come before the size is replaced, as it adds only the difference. Replacing 10
        // bytes with 4 changes used by -6, and a new file starts at 0.
        state.used += upload->received - file->size;
        file->md5 = received;
        file->size = upload->received;
        // Kept as it was sent, query and percent escapes included.
        state.uploads.push_back(request.target);
        std::string reply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileInfo";
        if (upload->fault != StorageFault::MissingId)
            reply += " Id=\"" + file->id + "\"";
        // BadSize sends "12 bytes" where a number belongs, so that a client's number parsing can
        // be tried on an otherwise correct reply.
        reply += " Name=\"" + xmlEscaped(file->name) + "\" Md5=\"" + file->md5 + "\" Date=\"" +
                 servletDate(std::time(nullptr)) + "\" Shared=\"false\" Size=\"" +
                 (upload->fault == StorageFault::BadSize ? std::string("12 bytes")
                                                         : std::to_string(file->size)) +
                 "\"/>";
        return loopback::Answer("200 OK", reply, {"Content-Type: text/xml"});
    }
};

FakeStorageService::FakeStorageService(const std::filesystem::path& identity,
                                       std::string partnerKey, std::string accountId)
    : state(std::make_shared<State>()) {
    // The key and account are set before the server exists, because its handlers read them as soon
    // as a request arrives.
    state->key = std::move(partnerKey);
    state->account = std::move(accountId);
    server = std::make_unique<Server>(state, identity);
}

FakeStorageService::~FakeStorageService() {
    {
        // stopping is set under the lock so that an upload about to wait cannot miss the change.
        // The wake-up comes before the server is torn down, so no handler is still held in its
        // stall by then.
        std::lock_guard guard(state->lock);
        state->stopping = true;
    }
    state->stopped.notify_all();
    server.reset();
}

std::uint16_t FakeStorageService::port() const {
    return server->http.port();
}

// Ends in a slash, so callers add a path such as ws-storage/EndPointImpl without one.
std::string FakeStorageService::baseUrl() const {
    return "https://127.0.0.1:" + std::to_string(port()) + "/";
}

// Ids run r1, r2 and so on. Names are not checked for duplicates.
std::string FakeStorageService::addResource(const std::string& name) {
    std::lock_guard guard(state->lock);
    const std::string id = "r" + std::to_string(state->nextResource++);
    state->resources.emplace_back(id, name);
    return id;
}

// Stores the folder without the checks a SOAP call makes. The parent must be 0 or an existing
// folder of the same resource, or later climbs through the parents go wrong. The first id given
// out is 40.
int FakeStorageService::addFolder(const std::string& resource, int parent,
                                  const std::string& name) {
    std::lock_guard guard(state->lock);
    const StoredFolder folder{state->nextFolder++, name, parent, resource};
    state->folderTable[folder.id] = folder;
    return folder.id;
}

// Stores only the description, with the size and digest as given. The space in use is not changed;
// set it with setSpace when a test depends on it.
std::string FakeStorageService::addFile(const std::string& resource, int folder,
                                        const std::string& name, std::int64_t size,
                                        const std::string& md5) {
    std::lock_guard guard(state->lock);
    const StoredFile file{
        "f" + std::to_string(state->nextFile++), name, md5, size, folder, resource};
    state->fileTable[file.id] = file;
    return file.id;
}

void FakeStorageService::setSpace(std::int64_t used, std::int64_t maximum) {
    std::lock_guard guard(state->lock);
    state->used = used;
    state->maximum = maximum;
}

// The next SOAP call or upload takes the fault, whether or not it acts on it: BadSize, for one, is
// spent without effect on a SOAP call. StallUpload alone waits for an upload.
void FakeStorageService::injectNext(StorageFault fault) {
    std::lock_guard guard(state->lock);
    state->pending = fault;
}

// A copy in id order, which for generated ids is the order in which the folders were added.
std::vector<StoredFolder> FakeStorageService::folders() const {
    std::lock_guard guard(state->lock);
    std::vector<StoredFolder> list;
    for (const auto& [id, folder] : state->folderTable)
        list.push_back(folder);
    return list;
}

// A copy sorted by id as text, so f10 comes before f2.
std::vector<StoredFile> FakeStorageService::files() const {
    std::lock_guard guard(state->lock);
    std::vector<StoredFile> list;
    for (const auto& [id, file] : state->fileTable)
        list.push_back(file);
    return list;
}

// Holds refused tokens from both paths and the upload checks that failed. Ordinary service faults
// of SOAP calls, such as FolderNotFound, are not among them.
std::vector<std::string> FakeStorageService::refusals() const {
    std::lock_guard guard(state->lock);
    return state->refusalList;
}

std::vector<std::string> FakeStorageService::uploadTargets() const {
    std::lock_guard guard(state->lock);
    return state->uploads;
}

// Counts the calls to served operations, including those refused for their token.
int FakeStorageService::soapCalls() const {
    std::lock_guard guard(state->lock);
    return state->calls;
}

int FakeStorageService::stalledCalls() const {
    std::lock_guard guard(state->lock);
    return state->stalledCalls;
}

int FakeStorageService::stalledUploads() const {
    std::lock_guard guard(state->lock);
    return state->stalls;
}

// Binds to port 0 so that the system picks a free port, reads which one it was and closes the
// socket. Nothing listens there afterwards, so connections are refused until some other program
// takes the port; use it soon.
std::uint16_t FakeStorageService::refusedPort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

} // namespace tvn::ombrel::testing
