/*
 * Carries out the operations of the storage web service over SOAP and turns the replies into
 * FileInfo records or a RemoteRepository tree. Each operation hands soapCall its signed values and
 * a lambda; the lambda sends the request, passes the result to checkResultSOAP and copies what it
 * needs before the reply is freed. A whole resource is read in one reply if it fits, otherwise
 * folder by folder from a list of pending ones. The proxy, the token and the call's socket state
 * are shared by all calls, so calls must follow one another and not nest. A stop from another
 * thread sets a flag first and then shuts the socket, and soapCall reports the failure that
 * follows as a stopped operation.
 */
#include "kessaro_adapter/storage/lunder_raw_driver.h"

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/storage/lunder_oat.h"
#include "kessaro_adapter/storage/remote_repository.h"
#include "kessaro_adapter/storage/storage_records.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/init_curl.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "soapOmbrelStorageBindingProxy.h"

#include <curl/curl.h>
#include <sys/socket.h>

#include <cctype>
#include <set>
#include <sstream>

namespace tvn::ombrel {

using namespace soapOmbrel;

namespace {


// Plain http only to this machine: anything else would carry the account's requests
// unencrypted, or into a configuration error.
void requireSafeAddress(const std::string& url) {
    const bool secure = url.rfind("https://", 0) == 0;
    bool loopback = false;
    if (url.rfind("http://", 0) == 0) {
        const std::string rest = url.substr(7);
        const std::string host = rest.substr(0, rest.find_first_of(":/"));
        // An IPv6 literal holds colons itself, so the cut above leaves only "[" of it; that form
        // is matched against the uncut rest.
        loopback = host == "localhost" || host.rfind("127.", 0) == 0 || rest.rfind("[::1]", 0) == 0;
    }
    if ((!secure && !loopback) || url.find_first_of(" \t\r\n") != std::string::npos)
        throw std::invalid_argument("LunderRawDriver: refused service address " + url);
}

// Names that would step out of their folder once they become paths.
bool isSafeName(const std::string& name) {
    // Both separators are refused whatever the platform. "a/b" and ".." fail, while "..a" and
    // "a.b" pass, as only the exact dot names are special.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos;
}

// For names that arrive in a reply, so a bad one is a runtime_error; storableName is the
// counterpart for names on their way out. The reference points into the reply and is good only
// until the reply is freed.
const std::string& checkedName(const std::string* name, const std::string& methodName) {
    if (name == nullptr)
        throw std::runtime_error("<" + methodName + "> malformed reply");
    if (!isSafeName(*name))
        throw std::runtime_error("<" + methodName + "> refused name: " + *name);
    return *name;
}

// The path of a new entry of the reply: two entries of one name in one folder would
// merge into one path whose record names only one of them.
std::u16string entryPath(const RemoteRepository& cache, const std::u16string& parent,
                         const std::string* name) {
    const std::string& checked = checkedName(name, "getResource");
    const std::u16string path = RemoteRepository::appendPath(parent, tools::fromUtf8(checked));
    // A file and a folder of the same name collide too, hence both lookups. The test sees only
    // what is already in the cache, so a caller must add each entry before it asks for the path of
    // the next.
    if (cache.hasFile(path) || cache.hasFolder(path))
        throw std::runtime_error("<getResource> refused name: " + checked);
    return path;
}

// A second "a.txt" under one parent throws and ends the whole load; the cache is then left half
// filled and must be given up.
void addFiles(RemoteRepository& cache, const std::u16string& parent,
              const std::vector<ns1__FileInfo*>& files) {
    for (const ns1__FileInfo* file : files) {
        const FileInfoPtr info = fileInfoFromRecord(file, "getResource");
        cache.addFile(entryPath(cache, parent, file->Name), info);
    }
}

// Walks the tree from the parent down, because a child's path is built on its folder's path. The
// recursion goes as deep as the reply nests, which the proxy's maxlevel has bounded while parsing.
void fillFolder(RemoteRepository& cache, const std::u16string& parent, const ns1__Folder* folder) {
    if (folder == nullptr)
        throw std::runtime_error("<getResource> malformed reply");
    const std::u16string path = entryPath(cache, parent, folder->Name);
    addFiles(cache, path, folder->Files);
    cache.addFolder(path, folderInfoFromRecord(folder, "getResource"));
    for (const ns1__Folder* child : folder->Folders)
        fillFolder(cache, path, child);
}

// Releases everything the call read, whatever way it ends.
class ReplyScope {
public:
    explicit ReplyScope(StorageBindingProxy& proxy) : proxy(proxy) {}
    // Frees the records the runtime allocated while parsing, so a pointer taken from a reply must
    // not be kept past the call.
    ~ReplyScope() { proxy.destroy(); }
    ReplyScope(const ReplyScope&) = delete;
    ReplyScope& operator=(const ReplyScope&) = delete;

private:
    StorageBindingProxy& proxy;
};

// What went wrong between here and the service, or empty when the service answered.
std::string transportFailure(StorageBindingProxy& proxy, int result) {
    // The runtime returns an HTTP error status as the result code itself: 503 gives "the service
    // answered with HTTP status 503".
    if (result >= 100 && result < 600)
        return "the service answered with HTTP status " + std::to_string(result);
    if (result == SOAP_EOF)
        return "the service sent no answer";
    // Other codes, SOAP_FAULT among them, give an empty text, which sends checkResultSOAP on to
    // look at the fault.
    if (result != SOAP_TCP_ERROR && result != SOAP_HTTP_ERROR && result != SOAP_SSL_ERROR)
        return {};
    const char* text = proxy.soap_fault_string();
    return text != nullptr && *text != '\0' ? std::string(text)
                                            : "the service could not be reached";
}

// Days from 1970-01-01 to a Gregorian date, negative before it. For 2010-03-04: era 5, yearOfEra
// 10, dayOfYear 3, dayOfEra 3650 + 2 - 0 + 3 = 3655, and 5 * 146097 + 3655 - 719468 = 14672.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so that a leap day is the last day of its year; January and
    // February belong to the year before.
    year -= month <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down: January
    // of year 0 becomes year -1, era -1, yearOfEra 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // March counts as month 0 and February as 11. Adding -3 to an unsigned wraps round to the
    // right value. For April the term is (153 * 1 + 2) / 5 = 31, the days of March.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 1970-01-01 itself comes to 719468 before the subtraction, so it gives 0.
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

// A day past its month's end would be carried into the next month: a wrong date, not a refusal.
int daysInMonth(int year, int month) {
    // The index needs a month from 1 to 12; parseDate tests that range earlier in the same
    // condition, before it calls this.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when 400 divides them: 2000-02-29 is a date, 1900-02-29 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly count digits, with no sign or blank allowed. The length is tested first, so a
// short text fails instead of being read past its end. On failure value may hold a partial number.
// Callers ask for two or four digits, which cannot overflow an int.
bool readDigits(const std::string& text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

// Called before soapCall, so a refused name costs neither a signature nor a request. The result
// refers to the argument itself: a caller that passes a temporary must copy it within the same
// statement, as the callers here do by storing a std::string.
const std::string& storableName(const std::string& name, const std::string& methodName) {
    if (!isSafeName(name))
        throw std::invalid_argument("<" + methodName + "> refused name: " + name);
    return name;
}

std::optional<std::int64_t> parseDate(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The order of the tests matters: the size test comes before the direct reads of text[4] to
    // text[16], and the month range before daysInMonth. A second of 60 is let through for leap
    // seconds and counts as the first second of the next minute.
    if (!readDigits(text, 0, 4, year) || text.size() < 19 || text[4] != '-' ||
        !readDigits(text, 5, 2, month) || text[7] != '-' || !readDigits(text, 8, 2, day) ||
        text[10] != 'T' || !readDigits(text, 11, 2, hour) || text[13] != ':' ||
        !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second) ||
        month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    std::size_t at = 19;
    // A fraction of any length is skipped, not rounded: "10:00:00.999" counts as 10:00:00.
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
    }
    std::int64_t offset = 0;
    // Whatever is left must be a zone as a whole, so trailing text after the date makes it no
    // date. No zone is read as UTC, like "Z".
    const std::string zone = text.substr(at);
    if (!zone.empty() && zone != "Z") {
        int zoneHours = 0, zoneMinutes = 0;
        // The minutes stand at index 4 in "+01:00" and at index 3 in "+0100".
        const bool colon = zone.size() == 6 && zone[3] == ':';
        // The sizes are settled before the digits are read. Offsets up to 14 hours pass: "+14:00"
        // is 840 minutes and is taken, "+14:30" is 870 and is refused, as is "+0075" for its
        // minutes.
        if ((zone[0] != '+' && zone[0] != '-') || (zone.size() != 5 && !colon) ||
            !readDigits(zone, 1, 2, zoneHours) || !readDigits(zone, colon ? 4 : 3, 2, zoneMinutes) ||
            zoneHours * 60 + zoneMinutes > 14 * 60 || zoneMinutes > 59)
            return std::nullopt;
        offset = (zoneHours * 60 + zoneMinutes) * 60;
        if (zone[0] == '-')
            offset = -offset;
    }
    const std::int64_t days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Local time is UTC plus the offset, so the offset is taken away. "2010-03-04T10:00:00+01:00"
    // gives 14672 * 86400 + 36000 - 3600 = 1267693200. days is 64 bits wide, so the product does
    // not overflow.
    return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

// The socket the SOAP runtime opened for the call under way, watched through its open and
// close hooks: a stop shuts its reading side, so a reply that never comes ends the call,
// and never touches a descriptor the runtime closed.
struct LunderRawDriver::CallSocket {
    // Guards open, calling and shut, which the calling thread and a stopping thread both touch.
    // The two default hooks are set once, before the proxy can call them, and are read without it.
    std::mutex lock;
    // The descriptor the runtime holds at present, or SOAP_INVALID_SOCKET between closing one and
    // opening the next.
    SOAP_SOCKET open = SOAP_INVALID_SOCKET;
    bool calling = false;
    bool shut = false; // a stop came during the call under way
    // The runtime's own hooks, which do the real opening and closing for opened and closed.
    SOAP_SOCKET (*defaultOpen)(struct soap*, const char*, const char*, int) = nullptr;
    int (*defaultClose)(struct soap*, SOAP_SOCKET) = nullptr;

    void shutOpen() {
        std::lock_guard guard(lock);
        // Remembers the stop only when a call is under way, for the case that its socket is not
        // open yet. The lock is held over the shutdown, so closed cannot give the descriptor back
        // to the system in between.
        shut = calling;
        if (soap_valid_socket(open))
            ::shutdown(open, SHUT_RD);
    }
    // A stop before a call does not end it: only the one it finds under way.
    void setCalling(bool value) {
        std::lock_guard guard(lock);
        // Clearing shut at both ends of a call keeps a stop meant for one call from shutting the
        // socket of the next.
        calling = value;
        shut = false;
    }
    // Relies on the user pointer of the runtime holding the driver, as the constructor sets it;
    // nothing else may be stored there while the hooks are in place.
    static CallSocket& of(struct soap* soap) {
        return *static_cast<LunderRawDriver*>(soap->user)->callSocket;
    }
    static SOAP_SOCKET opened(struct soap* soap, const char* endpoint, const char* host,
                              int port) {
        CallSocket& watch = of(soap);
        // Connecting can take as long as the connect time-out, so it runs without the lock;
        // otherwise a stop would wait for it.
        const SOAP_SOCKET socket = watch.defaultOpen(soap, endpoint, host, port);
        std::lock_guard guard(watch.lock);
        watch.open = socket;
        // A stop during the connecting found no descriptor to shut and only set the flag. It is
        // made good here, so the call fails at its first read instead of waiting for a reply.
        if (watch.shut && soap_valid_socket(socket))
            ::shutdown(socket, SHUT_RD);
        return socket;
    }
    static int closed(struct soap* soap, SOAP_SOCKET socket) {
        CallSocket& watch = of(soap);
        {
            // The descriptor is forgotten before it is closed. The other way round, the system
            // could give the same number to another file or socket and a stop would shut that one.
            std::lock_guard guard(watch.lock);
            if (watch.open == socket)
                watch.open = SOAP_INVALID_SOCKET;
        }
        return watch.defaultClose(soap, socket);
    }
};

LunderRawDriver::LunderRawDriver(const std::string& accountId, const std::string& partnerKey,
                                 const std::string& storageBaseUrl, const std::string& endpointUrl,
                                 const StorageConnection& connectionSettings)
    : accountId(accountId), storageBaseUrl(storageBaseUrl), endpointUrl(endpointUrl),
      connection(connectionSettings) {
    dbg::CallTracer tracer("tvn::ombrel::LunderRawDriver::LunderRawDriver");
    // Both addresses are tested before anything is set up, so a refused one leaves nothing to
    // undo.
    requireSafeAddress(storageBaseUrl);
    requireSafeAddress(endpointUrl);
    if (connection.authorityFile.empty())
        connection.authorityFile = tools::toUtf8(tools::FileSystemTools::getCaCertificatePath());
    token = std::make_shared<LunderOat>(partnerKey, accountId);
    // In this mode the runtime takes and gives strings as UTF-8, which is what toUtf8 and fromUtf8
    // expect on this side.
    proxy = std::make_shared<StorageBindingProxy>(SOAP_C_UTFSTRING);
    // The proxy keeps only the pointer, so it must point into the member and not the parameter,
    // and endpointUrl must not change afterwards.
    proxy->soap_endpoint = this->endpointUrl.c_str();
    proxy->connect_timeout = connection.connectSeconds;
    proxy->send_timeout = connection.transferSeconds;
    proxy->recv_timeout = connection.transferSeconds;
    // Bounds for what a reply may hold: a folder tree nested deeper than any real one,
    // or a reply of more than a gigabyte, is refused before it exhausts the stack or
    // the memory.
    proxy->maxlevel = 1000;
    // Passing the depth bound gives SOAP_LEVEL, which getResource answers by reading the tree in
    // parts; other failures go through checkResultSOAP.
    proxy->recv_maxlength = std::uint64_t{1} << 30;
    // The handshake fails unless the server's certificate verifies against the authority file. The
    // null arguments mean no client key, password, CA directory or random file.
    if (soap_ssl_client_context(proxy.get(), SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION, nullptr,
                                nullptr, connection.authorityFile.c_str(), nullptr,
                                nullptr) != SOAP_OK) {
        // The runtime's own error text is the only account of what failed, such as an authority
        // file it cannot read, so it goes into the exception.
        std::ostringstream report;
        proxy->soap_stream_fault(report);
        throw std::logic_error(report.str());
    }
    // Taken before the easy handle is made and, being a member, released only after the
    // destructor's body has cleaned that handle up.
    curlHolder = tools::InitCurl::instance();
    uploadHandle = curl_easy_init();
    if (uploadHandle == nullptr)
        throw std::logic_error("LunderRawDriver: no upload handle");
    // Last: a constructor that throws leaves no hook to a driver that never was.
    callSocket = std::make_unique<CallSocket>();
    // The runtime's hooks must be saved before they are replaced, or opened and closed would end
    // up calling themselves. The user pointer is set before the hooks too, because they find the
    // driver through it.
    callSocket->defaultOpen = proxy->fopen;
    callSocket->defaultClose = proxy->fclosesocket;
    proxy->user = this;
    proxy->fopen = &CallSocket::opened;
    proxy->fclosesocket = &CallSocket::closed;
}

// callSocket is declared after proxy and so is destroyed before it, which is why the hooks go back
// first.
LunderRawDriver::~LunderRawDriver() {
    // The runtime may close its socket once the watch is gone.
    proxy->fopen = callSocket->defaultOpen;
    proxy->fclosesocket = callSocket->defaultClose;
    curl_easy_cleanup(static_cast<CURL*>(uploadHandle));
}

// Runs one signed request. values are the arguments signed along with the method name, in the
// order given, with a flag written as the text "true" or "false". The lambda gets the finished
// signature, and whatever it throws leaves through here. It must not start another soapCall: the
// inner one would free the outer reply and mark the outer call as ended.
template <typename Call>
void LunderRawDriver::soapCall(const std::string& methodName,
                               const std::vector<std::string>& values, Call&& call) {
    token->setMethod(methodName);
    for (const auto& value : values)
        token->addParameter(value);
    const std::string oat = token->compute();
    // Declared before callEnd and so destroyed after it: the call is first marked as ended, then
    // its reply is freed, on a return as on an exception.
    ReplyScope scope(*proxy);
    callSocket->setCalling(true);
    struct CallEnd {
        CallSocket& socket;
        ~CallEnd() { socket.setCalling(false); }
    } callEnd{*callSocket};
    try {
        call(oat);
    } catch (...) {
        // A stop shuts the call's connection: the failure that follows is the stop.
        if (isInterrupted())
            throw tools::FileException("stopped operation", tools::kOperationStopped);
        // With no stop requested the failure keeps its own type, which callers use to tell an
        // unreachable host from a fault of the service.
        throw;
    }
}

// Returns only for SOAP_OK and otherwise throws one of three kinds: SerializableException with
// kUnreachableHost when no connection could be used, LunderRawDriverException for a fault of the
// service, runtime_error for the rest. It reads the fault text from the proxy, so it must run
// before the reply is freed.
void LunderRawDriver::checkResultSOAP(int result, const std::string& methodName) {
    dbg::CallTracer tracer("tvn::ombrel::LunderRawDriver::checkResultSOAP");
    dbg::startLogLine("result") << " = " << result;
    dbg::startLogLine("methodName") << " = " << methodName;
    if (result == SOAP_OK)
        return;
    std::string message = "<" + methodName + "> ";
    if (const std::string failure = transportFailure(*proxy, result); !failure.empty()) {
        message +=
            tools::toUtf8(options::getProperty(u"QT_SYNC_ERROR_CONNECT")) + " (" + failure + ")";
        dbg::startLogLine("error = ") << message;
        // Only these two codes count as an unreachable host. A TLS failure, an HTTP status or a
        // missing answer becomes a runtime_error with the same opening text.
        if (result == SOAP_TCP_ERROR || result == SOAP_HTTP_ERROR)
            throw tools::SerializableException(message, kUnreachableHost);
        throw std::runtime_error(message);
    }
    if (proxy->soap_fault() != nullptr) {
        const char* text = proxy->soap_fault_string();
        const char* detail = proxy->soap_fault_detail();
        message += std::string(" ") + (text ? text : "") + " " + (detail ? detail : "");
        dbg::startLogLine("error = ") << message;
        // The runtime also fills in a fault for errors it finds itself, such as a reply it cannot
        // parse. Those keep the text but fall through to the runtime_error below.
        if (result == SOAP_FAULT)
            throw LunderRawDriverException(message);
    }
    throw std::runtime_error(message);
}

// Finds the id by an exact, case-sensitive comparison; of two resources with the same name the
// first in the reply wins.
std::string LunderRawDriver::getResourceIdByName(const std::string& resourceName) {
    std::string found;
    // Kept apart from found, so that the outcome does not depend on what the id holds.
    bool matched = false;
    soapCall("getContainer", {}, [&](const std::string& oat) {
        ns1__GetContainerResponse response;
        checkResultSOAP(proxy->GetContainer(accountId, oat, response), "getContainer");
        if (response.Container == nullptr)
            throw std::runtime_error("<getContainer> malformed reply");
        for (const ns1__ResourceInfo* resource : response.Container->Resources) {
            // An entry without a name is passed over, but a matching one without an id makes the
            // whole reply malformed.
            if (resource == nullptr || resource->Name == nullptr || *resource->Name != resourceName)
                continue;
            if (resource->Id == nullptr)
                throw std::runtime_error("<getContainer> malformed reply");
            found = *resource->Id;
            matched = true;
            return;
        }
    });
    // Thrown after the call has ended, so a stop that arrives late does not turn a missing name
    // into a stopped operation.
    if (!matched)
        throw std::invalid_argument(
            "LunderRawDriver::getResourceIdByName resource name not found. resourceName=" +
            resourceName);
    return found;
}

std::pair<std::int64_t, std::int64_t> LunderRawDriver::getContainerInfo() {
    std::pair<std::int64_t, std::int64_t> space;
    soapCall("getContainerInfo", {}, [&](const std::string& oat) {
        ns1__GetContainerInfoResponse response;
        checkResultSOAP(proxy->GetContainerInfo(accountId, oat, response), "getContainerInfo");
        const ns1__ContainerInfo* info = response.ContainerInfo;
        // These fields are pointers because the reply may leave them out; each is tested before
        // the values are copied.
        if (info == nullptr || info->UsedSpace == nullptr || info->MaxSpace == nullptr)
            throw std::runtime_error("<getContainerInfo> malformed reply");
        space = {*info->UsedSpace, *info->MaxSpace};
    });
    return space;
}

FileInfoPtr LunderRawDriver::createTopFolder(const std::u16string& folderName,
                                             const std::string& resourceId) {
    const std::string name = storableName(tools::toUtf8(folderName), "createTopFolder");
    FileInfoPtr created;
    soapCall("createTopFolder", {name, resourceId}, [&](const std::string& oat) {
        ns1__CreateTopFolderResponse response;
        checkResultSOAP(proxy->CreateTopFolder(accountId, oat, resourceId, name, response),
                        "createTopFolder");
        // The record is freed when soapCall returns, so it is converted inside the lambda and only
        // the resulting FileInfo goes out.
        created = folderInfoFromRecord(response.FolderInfo, "createTopFolder");
    });
    return created;
}

// The parent here is a folder; a folder directly under a resource has its own operation,
// createTopFolder, which takes the resource's id.
FileInfoPtr LunderRawDriver::createFolder(const std::u16string& folderName,
                                          const std::string& parentFolderId) {
    const std::string name = storableName(tools::toUtf8(folderName), "createFolder");
    dbg::startLogLine("parentFolderID = ") << parentFolderId;
    dbg::startLogLine("foldername = ") << name;
    FileInfoPtr created;
    soapCall("createFolder", {name, parentFolderId}, [&](const std::string& oat) {
        ns1__CreateFolderResponse response;
        checkResultSOAP(proxy->CreateFolder(accountId, oat, name, parentFolderId, response),
                        "createFolder");
        created = folderInfoFromRecord(response.FolderInfo, "createFolder");
    });
    return created;
}

// Success shows only in the absence of an exception. The driver keeps no tree of its own, so a
// RemoteRepository loaded earlier does not follow this or the other changes below.
void LunderRawDriver::moveFolder(const std::string& folderId,
                                 const std::string& newParentFolderId) {
    soapCall("moveFolder", {folderId, newParentFolderId}, [&](const std::string& oat) {
        ns1__MoveFolderResponse response;
        checkResultSOAP(proxy->MoveFolder(accountId, oat, folderId, newParentFolderId, response),
                        "moveFolder");
    });
}

void LunderRawDriver::moveTopFolder(const std::string& folderId, const std::string& resourceId) {
    soapCall("moveTopFolder", {folderId, resourceId}, [&](const std::string& oat) {
        ns1__MoveTopFolderResponse response;
        checkResultSOAP(proxy->MoveTopFolder(accountId, oat, folderId, resourceId, response),
                        "moveTopFolder");
    });
}

// The new name is one folder name, not a path: with a separator in it, it is refused before any
// request is made.
void LunderRawDriver::renameFolder(const std::string& folderId, const std::u16string& newName) {
    const std::string name = storableName(tools::toUtf8(newName), "renameFolder");
    soapCall("renameFolder", {folderId, name}, [&](const std::string& oat) {
        ns1__RenameFolderResponse response;
        checkResultSOAP(proxy->RenameFolder(accountId, oat, folderId, name, response),
                        "renameFolder");
    });
}

void LunderRawDriver::deleteFolder(const std::string& folderId) {
    soapCall("deleteFolder", {folderId}, [&](const std::string& oat) {
        ns1__DeleteFolderResponse response;
        checkResultSOAP(proxy->DeleteFolder(accountId, oat, folderId, response), "deleteFolder");
    });
}

void LunderRawDriver::moveFile(const std::string& fileId, const std::string& targetFolderId) {
    soapCall("moveFile", {fileId, targetFolderId}, [&](const std::string& oat) {
        ns1__MoveFileResponse response;
        checkResultSOAP(proxy->MoveFile(accountId, oat, fileId, targetFolderId, response),
                        "moveFile");
    });
}

// The target is the id of a resource, not of a folder, hence an operation apart from moveFile.
void LunderRawDriver::moveTopFile(const std::string& fileId, const std::string& resourceId) {
    soapCall("moveTopFile", {fileId, resourceId}, [&](const std::string& oat) {
        ns1__MoveTopFileResponse response;
        checkResultSOAP(proxy->MoveTopFile(accountId, oat, fileId, resourceId, response),
                        "moveTopFile");
    });
}

void LunderRawDriver::renameFile(const std::string& fileId, const std::u16string& newName) {
    const std::string name = storableName(tools::toUtf8(newName), "renameFile");
    soapCall("renameFile", {fileId, name}, [&](const std::string& oat) {
        ns1__RenameFileResponse response;
        checkResultSOAP(proxy->RenameFile(accountId, oat, fileId, name, response), "renameFile");
    });
}

void LunderRawDriver::deleteFile(const std::string& fileId) {
    soapCall("deleteFile", {fileId}, [&](const std::string& oat) {
        ns1__DeleteFileResponse response;
        checkResultSOAP(proxy->DeleteFile(accountId, oat, fileId, response), "deleteFile");
    });
}

void LunderRawDriver::emptyResource(const std::string& resourceId) {
    soapCall("emptyResource", {resourceId}, [&](const std::string& oat) {
        ns1__EmptyResourceResponse response;
        checkResultSOAP(proxy->EmptyResource(accountId, oat, resourceId, response),
                        "emptyResource");
    });
}

// Asks for the whole tree in one reply and falls back to many smaller ones only when that reply
// nests too deep.
std::shared_ptr<RemoteRepository> LunderRawDriver::getResource(const std::string& resourceId) {
    dbg::CallTracer tracer("tvn::ombrel::LunderRawDriver::getResource");
    dbg::startLogLine("LunderRawDriver::getResource request start");
    auto cache = std::make_shared<RemoteRepository>();
    bool tooDeep = false;
    soapCall("getResource", {resourceId, "true"}, [&](const std::string& oat) {
        ns1__GetResourceResponse response;
        const int result = proxy->GetResource(accountId, oat, resourceId, true, response);
        // Tested ahead of checkResultSOAP, which would throw. Nothing has been added to the cache
        // at this point, so the reading in parts starts from an empty one.
        if (result == SOAP_LEVEL) {
            tooDeep = true;
            return;
        }
        checkResultSOAP(result, "getResource");
        dbg::startLogLine("LunderRawDriver::getResource request end");
        dbg::startLogLine("LunderRawDriver::getResource parsing start");
        if (response.Resource == nullptr)
            throw std::runtime_error("<getResource> malformed reply");
        addFiles(*cache, u"", response.Resource->Files);
        for (const ns1__Folder* folder : response.Resource->Folders)
            fillFolder(*cache, u"", folder);
    });
    // Done after soapCall has returned, because reading in parts makes further calls that must not
    // run inside this one.
    if (tooDeep)
        readResourceInParts(resourceId, *cache);
    dbg::startLogLine("LunderRawDriver::getResource parsing end");
    return cache;
}

// A tree nested deeper than one reply may hold is read a level at a time, and below a
// quarter of the reply's depth bound each folder's whole subtree is tried in one reply
// again, so that a deep chain costs few calls and few refused replies.
void LunderRawDriver::readResourceInParts(const std::string& resourceId, RemoteRepository& cache) {
    // Folders directly under the resource get 250, their children 249 and so on down to 0 at depth
    // 251, where a whole read is tried. If that is refused, the folder is read alone and its
    // children start again from 250.
    constexpr int kLevelsReadAlone = 250;
    struct Pending {
        std::string id;
        std::u16string path;
        int levelsAlone = 0; // levels still read one at a time before a whole read
    };
    // Used as a stack, last in, first out. It takes the place of recursion, so the depth of the
    // tree costs heap and not call stack.
    std::vector<Pending> pending;
    // Ids of the folders met in level reads. Folders that arrive within a whole subtree are not
    // entered, as they are not read again.
    std::set<std::string> seen;
    const auto addLevel = [&](const std::u16string& parent,
                              const std::vector<ns1__FileInfo*>& files,
                              const std::vector<ns1__Folder*>& folders, int levelsAlone) {
        addFiles(cache, parent, files);
        for (const ns1__Folder* folder : folders) {
            if (folder == nullptr)
                throw std::runtime_error("<getResource> malformed reply");
            const std::u16string path = entryPath(cache, parent, folder->Name);
            const FileInfoPtr info = folderInfoFromRecord(folder, "getResource");
            // A folder met twice would be read for ever.
            if (!seen.insert(info->id).second)
                throw std::runtime_error("<getResource> malformed reply");
            cache.addFolder(path, info);
            // Id and path are stored as copies, because the folder's record is gone once the call
            // ends and the entry is read in a later one.
            pending.push_back({info->id, path, levelsAlone});
        }
    };
    // A deep tree takes many calls: a stop must not wait for the last of them.
    const auto checkStop = [this] {
        // soapCall looks at the flag only after a failure, so a stop that falls between two calls
        // would go unnoticed without this test.
        if (isInterrupted())
            throw tools::FileException("stopped operation", tools::kOperationStopped);
    };
    // Also covers the refused whole read before this, which came back without an exception even if
    // a stop was requested meanwhile.
    checkStop();
    soapCall("getResource", {resourceId, "false"}, [&](const std::string& oat) {
        ns1__GetResourceResponse response;
        checkResultSOAP(proxy->GetResource(accountId, oat, resourceId, false, response),
                        "getResource");
        if (response.Resource == nullptr)
            throw std::runtime_error("<getResource> malformed reply");
        addLevel(u"", response.Resource->Files, response.Resource->Folders, kLevelsReadAlone);
    });
    while (!pending.empty()) {
        checkStop();
        // Taken out of the vector before it is used: addLevel pushes onto pending, which may move
        // its elements and leave a reference hanging.
        const Pending next = std::move(pending.back());
        pending.pop_back();
        if (next.levelsAlone == 0) {
            bool whole = true;
            soapCall("getFolder", {next.id, "true"}, [&](const std::string& oat) {
                ns1__GetFolderResponse response;
                const int result = proxy->GetFolder(accountId, oat, next.id, true, response);
                // The refused reply added nothing to the cache, so the same folder can be read
                // again alone below without its entries counting as duplicates.
                if (result == SOAP_LEVEL) {
                    whole = false;
                    return;
                }
                checkResultSOAP(result, "getFolder");
                if (response.Folder == nullptr)
                    throw std::runtime_error("<getFolder> malformed reply");
                // The folder itself went into the cache when its parent was read, so only its
                // content is added here.
                addFiles(cache, next.path, response.Folder->Files);
                for (const ns1__Folder* child : response.Folder->Folders)
                    fillFolder(cache, next.path, child);
            });
            if (whole)
                continue;
        }
        soapCall("getFolder", {next.id, "false"}, [&](const std::string& oat) {
            ns1__GetFolderResponse response;
            checkResultSOAP(proxy->GetFolder(accountId, oat, next.id, false, response),
                            "getFolder");
            if (response.Folder == nullptr)
                throw std::runtime_error("<getFolder> malformed reply");
            // A folder that got here at 0 has just had its whole read refused, so its children
            // start a new run of 250; elsewhere the count goes down by one per level.
            addLevel(next.path, response.Folder->Files, response.Folder->Folders,
                     next.levelsAlone == 0 ? kLevelsReadAlone : next.levelsAlone - 1);
        });
    }
}

// The pointers are void because the header does not declare the generated record types. They must
// point to the reply's Folders and Files vectors, in that order: a swap would compile and then
// read the records as the wrong type.
std::vector<FileInfoPtr> LunderRawDriver::listOf(const std::string& methodName, void* folders,
                                                 void* files, int kind) {
    std::vector<FileInfoPtr> list;
    if (kind == 0 || kind == 2) {
        for (const ns1__Folder* folder : *static_cast<std::vector<ns1__Folder*>*>(folders))
            list.push_back(folderInfoFromRecord(folder, methodName));
    }
    if (kind == 0 || kind == 1) {
        for (const ns1__FileInfo* file : *static_cast<std::vector<ns1__FileInfo*>*>(files))
            list.push_back(fileInfoFromRecord(file, methodName));
    }
    return list;
}

// kind only filters the reply. A kind of 3 still sends the request, and can still fail, before it
// gives an empty list. No paths are built, so duplicate names are not refused here as they are in
// the tree load.
std::vector<FileInfoPtr> LunderRawDriver::getResource(const std::string& resourceId, int kind) {
    std::vector<FileInfoPtr> list;
    soapCall("getResource", {resourceId, "false"}, [&](const std::string& oat) {
        ns1__GetResourceResponse response;
        checkResultSOAP(proxy->GetResource(accountId, oat, resourceId, false, response),
                        "getResource");
        if (response.Resource == nullptr)
            throw std::runtime_error("<getResource> malformed reply");
        list = listOf("getResource", &response.Resource->Folders, &response.Resource->Files, kind);
    });
    return list;
}

// Lists one level of a folder; the "false" that is signed matches the flag sent, so subfolders
// come without being read in depth.
std::vector<FileInfoPtr> LunderRawDriver::getFolder(const std::string& folderId, int kind) {
    std::vector<FileInfoPtr> list;
    soapCall("getFolder", {folderId, "false"}, [&](const std::string& oat) {
        ns1__GetFolderResponse response;
        checkResultSOAP(proxy->GetFolder(accountId, oat, folderId, false, response), "getFolder");
        if (response.Folder == nullptr)
            throw std::runtime_error("<getFolder> malformed reply");
        list = listOf("getFolder", &response.Folder->Folders, &response.Folder->Files, kind);
    });
    return list;
}

// The id must be that of a file: folders have an operation and a converter of their own in
// getFolderInfo.
FileInfoPtr LunderRawDriver::getFileInfo(const std::string& fileId) {
    FileInfoPtr info;
    soapCall("getFileInfo", {fileId}, [&](const std::string& oat) {
        ns1__GetFileInfoResponse response;
        checkResultSOAP(proxy->GetFileInfo(accountId, oat, fileId, response), "getFileInfo");
        info = fileInfoFromRecord(response.FileInfo, "getFileInfo");
    });
    return info;
}

FileInfoPtr LunderRawDriver::getFolderInfo(const std::string& folderId) {
    FileInfoPtr info;
    soapCall("getFolderInfo", {folderId}, [&](const std::string& oat) {
        ns1__GetFolderInfoResponse response;
        checkResultSOAP(proxy->GetFolderInfo(accountId, oat, folderId, response), "getFolderInfo");
        info = folderInfoFromRecord(response.FolderInfo, "getFolderInfo");
    });
    return info;
}

void LunderRawDriver::interrupt() {
    {
        // The flag is set before the socket is shut. In the other order the call could fail and
        // look at the flag too early, and the stop would be reported as a lost connection. The
        // block also releases stopLock before the socket's own lock is taken, so the two are not
        // held together.
        std::lock_guard guard(stopLock);
        stopped = true;
    }
    callSocket->shutOpen();
}

// Clears only the driver's flag; the mark in callSocket is cleared by setCalling around each call.
void LunderRawDriver::clearInterrupt() {
    std::lock_guard guard(stopLock);
    stopped = false;
}

bool LunderRawDriver::isInterrupted() {
    // The mutex is not recursive, so this must not be called with stopLock already held.
    std::lock_guard guard(stopLock);
    return stopped;
}

} // namespace tvn::ombrel
