/*
 * Fetches over HTTP and HTTPS with libcurl, into a string or into a file. Each fetch makes sure
 * libcurl is initialised, sets up an easy handle of its own and lets a write callback take the
 * body as it arrives; the callback ends a transfer by accepting fewer bytes than it was offered.
 * File bodies are gathered in memory, written in large blocks and put in the target's place only
 * by a final commit, so a failed transfer leaves an earlier file alone. The initialised flag, the
 * trusted authorities and the tests' time limit are shared by the whole process behind one lock.
 */
#include "tessaro/toolbox/web/web_download.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/interfaces/progress.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/trace_log.h"

#include <curl/curl.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

struct CurlState {
    std::mutex lock; // the process-wide critical section
    bool initialised = false;
    fs::path trustedCertificates;
    milliseconds testLimit{0};
};

// Built on first use, so static objects in other sources may call in before this one's statics are
// ready. It is left on the heap because theCurlOwner still needs the lock and the flag when it is
// destroyed at exit.
CurlState& State() {
    static CurlState* state = [] {
        auto* created = new CurlState;
#if defined(__SANITIZE_ADDRESS__)
        // Never freed; a host that unloads the plug-in loses the last pointer to it.
        __lsan_ignore_object(created);
#endif
        return created;
    }();
    return *state;
}

// Hands out a copy, so the lock is released before libcurl is called. The mutex is not recursive:
// neither this function nor Limit may be called while the lock is held.
fs::path TrustedCertificates() {
    std::lock_guard guard(State().lock);
    return State().trustedCertificates;
}

// The real time-out, or the tests' limit when one is set.
milliseconds Limit(milliseconds real) {
    std::lock_guard guard(State().lock);
    return State().testLimit.count() > 0 ? State().testLimit : real;
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// Redirections are followed, but not round in circles for ever, and a
// transfer begun over TLS never goes on in the clear: what it brings could
// be swapped on the way.
void FollowRedirections(CURL* handle, const std::string& url) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    // Twenty redirections mean at most 21 requests; one redirection more makes the transfer fail.
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
    if (url.starts_with("https://"))
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
}

void SetVerifiedTls(CURL* handle) {
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    const fs::path authorities = TrustedCertificates();
    // libcurl copies the string, so the local path may go when this function returns. Without the
    // option it uses the authorities it was set up with.
    if (!authorities.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, authorities.c_str());
}

// --- HttpGet ----------------------------------------------------------------

struct CollectedAnswer {
    std::string text;
    std::size_t received = 0;
};

size_t CollectAnswer(char* data, size_t size, size_t count, void* context) {
    const size_t total = size * count;
    auto* collected = static_cast<CollectedAnswer*>(context);
    // Counts what the server sent, not what is kept: a body of zero bytes adds nothing to the text
    // but still runs into the limit. Exactly MaxHttpGetAnswer bytes pass, one more ends the
    // transfer.
    collected->received += total;
    // Fewer bytes than offered end the transfer.
    if (collected->received > MaxHttpGetAnswer)
        return 0;
    collected->text.append(data, strnlen(data, total));
    return total;
}

// --- Files ------------------------------------------------------------------

// The body reaches the disk in writes of up to this size: libcurl hands it
// over in pieces of a few kilobytes, and a system call per piece would cost
// more than the transfer itself.
constexpr std::size_t FileWriteSize = 1024 * 1024;
// libcurl's receive buffer: fewer, larger pieces.
constexpr long ReceiveBufferSize = 256 * 1024;

// The downloaded file, gathered into large writes, replacing its target only
// when committed.
class DownloadedFile {
public:
    explicit DownloadedFile(const fs::path& target) : file_(target) {}

    bool valid() const { return file_.valid(); }

    // Buffered bytes go out before a piece that no longer fits, so the order in the file is kept
    // even when a large piece skips the buffer. With pieces of 256 KiB, four fill the buffer
    // exactly and the fifth drains it first. True may only mean that the bytes were buffered; a
    // disk error can show as late as Commit.
    bool Write(const char* data, size_t size) {
        if (buffer_.size() + size > FileWriteSize && !Drain())
            return false;
        if (size >= FileWriteSize)
            return file_.Write(data, size) == size;
        if (buffer_.capacity() < FileWriteSize)
            buffer_.reserve(FileWriteSize);
        buffer_.append(data, size);
        return true;
    }

    bool Commit() { return Drain() && file_.Commit() == platform::ReplacingFile::Outcome::Done; }

private:
    // The buffer is emptied even when the write fails, so those bytes cannot be tried again; after
    // false the download has to be given up.
    bool Drain() {
        const bool written = file_.Write(buffer_.data(), buffer_.size()) == buffer_.size();
        buffer_.clear();
        return written;
    }

    platform::ReplacingFile file_;
    std::string buffer_;
};

// --- QuerryWebFileMFC --------------------------------------------------------

constexpr long ExpectedSizeWithoutLength = 11000;
constexpr std::size_t ReadSlice = 1023;
constexpr int StatusOk = 200;

// A server name may carry its scheme; otherwise port 443 means TLS, since a
// plain request there can never be answered.
std::string DownloadUrl(const std::u16string& serverName, int port, const std::u16string& urlPath) {
    std::string server = platform::Utf16ToUtf8(serverName);
    std::string scheme = port == 443 ? "https" : "http";
    for (const char* prefix : {"http://", "https://"}) {
        if (server.rfind(prefix, 0) == 0) {
            scheme = std::string(prefix, std::strlen(prefix) - 3);
            server.erase(0, std::strlen(prefix));
        }
    }
    // The URL parser refuses blanks and raw bytes the system's request
    // functions escaped on their own.
    std::string path;
    for (unsigned char byte : platform::Utf16ToUtf8(urlPath)) {
        // A percent sign passes unchanged, so a path that is already escaped is not escaped twice.
        // A blank becomes %20, and U+00E9 becomes %C3%A9 through its two UTF-8 bytes.
        if (byte > 0x20 && byte < 0x7F) {
            path += static_cast<char>(byte);
            continue;
        }
        path += platform::Format(std::string_view("%%%02X"), static_cast<unsigned>(byte));
    }
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    return scheme + "://" + server + ":" + std::to_string(port) + path;
}

// One download for QuerryWebFileMFC: Receive is called for each piece during the transfer, Finish
// once after it. The file is not created until the first body byte, when the status is known;
// libcurl does not pass on the bodies of redirections it follows, so that status is the last
// answer's. The handle and the progress are borrowed and must outlive the object.
class Download {
public:
    Download(CURL* handle, fs::path target, IProgress* progress)
        : handle_(handle), target_(std::move(target)), progress_(progress) {}

    // The body as it arrives; the progress counts it in slices.
    size_t Receive(const char* data, size_t total) {
        if (!file_ && !StartBody())
            return 0;
        if (!file_->Write(data, total))
            return 0;
        if (progress_ == nullptr)
            return total;
        // Each piece is rounded up by itself: 2500 bytes make three steps, at 0, 1023 and 2046.
        // Many small pieces therefore give more steps than the size alone would.
        for (size_t done = 0; done < total; done += ReadSlice) {
            if (progress_->IsCancelled()) {
                stopped_ = true;
                return 0;
            }
            progress_->IncrementBar();
        }
        return total;
    }

    int Finish(CURLcode transfer) {
        // Asked first because a stop reaches libcurl as a short write, so the transfer code is an
        // error as well and would otherwise be reported as 1.
        if (stopped_)
            return CodeStoppedByUser;
        if (transfer != CURLE_OK)
            return 1;
        // An empty body never reached Receive.
        if (!file_ && !StartBody())
            return 1;
        return file_->Commit() ? 0 : 1;
    }

private:
    bool StartBody() {
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // Stays in use when the server names no length, giving a maximum of 11000 / 1024 = 10.
        // Without a progress it stays too, since then only the trace line uses it.
        long size = ExpectedSizeWithoutLength;
        if (progress_ != nullptr) {
            if (length < 0)
                TraceWrite(20, u"QuerryWebFileMFC Error while getting remote file size");
            else
                size = static_cast<long>(length);
        }
        TraceWrite(20, u"QuerryWebFileMFC lSize <%d>", size);
        // Tested before the progress and the file are touched, so a 404 sets no maximum and
        // creates nothing. Returning false makes Receive refuse the piece, which ends the
        // transfer.
        if (status != StatusOk)
            return false;
        if (progress_ != nullptr)
            progress_->SetMax(static_cast<LONGLONG>(size / 1024));
        file_.emplace(target_);
        return file_->valid();
    }

    CURL* handle_;
    fs::path target_;
    IProgress* progress_;
    std::optional<DownloadedFile> file_;
    bool stopped_ = false;
};

size_t ReceiveDownload(char* data, size_t size, size_t count, void* context) {
    return static_cast<Download*>(context)->Receive(data, size * count);
}

} // namespace

CUrl::CUrl() : CUrl(false) {}

// The lock keeps two threads from initialising libcurl at the same time. A failed initialisation
// leaves the flag false, so the next object built tries again. Objects that are not owners release
// nothing, which lets each fetch hold one for its own duration.
CUrl::CUrl(bool ownerFlag) : owner(ownerFlag) {
    std::lock_guard guard(State().lock);
    if (State().initialised)
        return;
    State().initialised = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
}

CUrl::~CUrl() {
    if (!owner)
        return;
    std::lock_guard guard(State().lock);
    if (!State().initialised)
        return;
    curl_global_cleanup();
    State().initialised = false;
}

// The owner: built at program start, releasing libcurl at exit.
static CUrl theCurlOwner(true);

// The answer is assigned after the last check, so with a negative result the caller's string keeps
// its old content.
int HttpGet(const std::string& url, std::string& answer, int port, const std::string& proxyHost,
            int proxyPort) {
    const CUrl initialised;
    const EasyHandle handle(curl_easy_init());
    if (!handle)
        return -1;
    const std::string escaped = ReplaceAllA(url, " ", "%20");
    CollectedAnswer collected;
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectAnswer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    FollowRedirections(curl, escaped);
    curl_easy_setopt(curl, CURLOPT_URL, escaped.c_str());
    // This port takes the place of the one in the URL or the scheme's default, so it has to be
    // right even when the URL names one.
    curl_easy_setopt(curl, CURLOPT_PORT, static_cast<long>(port));
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(Limit(milliseconds(10000)).count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(Limit(milliseconds(20000)).count()));
    SetVerifiedTls(curl);
    if (!proxyHost.empty()) {
        curl_easy_setopt(curl, CURLOPT_PROXY, proxyHost.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(proxyPort));
    } else {
        // An empty proxy also ignores the proxy variables of the environment.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    if (curl_easy_perform(curl) != CURLE_OK)
        return -3;
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return -2;
    answer = collected.text;
    return static_cast<int>(status);
}

int QuerryWebFileMFC(const std::u16string& urlPath, const std::u16string& serverName, int port,
                     const std::u16string& targetFile, IProgress* progress) {
    const CUrl initialised;
    const EasyHandle handle(curl_easy_init());
    if (!handle)
        return 1;
    TraceWrite(20, u"QuerryWebFileMFC pServerName <%s>", serverName);
    TraceWrite(20, u"QuerryWebFileMFC pPort <%d>", port);
    TraceWrite(20, u"QuerryWebFileMFC pUrl <%s>", urlPath);
    TraceWrite(20, u"QuerryWebFileMFC pFileName <%s>", targetFile);

    CURL* curl = handle.get();
    const std::string url = DownloadUrl(serverName, port, urlPath);
    Download download(curl, platform::ToLinuxPath(targetFile), progress);
    // Always from the server, never from a cache on the way.
    HeaderList headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    // The append returns the head of the list it was given. Releasing first matters: reset would
    // otherwise free the old pointer, which is the very list just extended.
    headers.reset(curl_slist_append(headers.release(), "Pragma: no-cache"));
    const milliseconds connect = Limit(milliseconds(33000));
    // The system's receive time-out: the transfer ends when nothing arrives that long.
    const milliseconds idle = Limit(milliseconds(4 * 33000));

    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // libcurl does not copy this list, so it has to live until the transfer has ended.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    FollowRedirections(curl, url);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // The option takes whole seconds, and zero would switch the check off; a test limit of 500 ms
    // would divide down to 0 and is therefore raised to 1.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(idle.count() / 1000)));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, ReceiveDownload);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    SetVerifiedTls(curl);
    return download.Finish(curl_easy_perform(curl));
}

namespace {

size_t AppendToFile(char* data, size_t size, size_t count, void* context) {
    // Fewer bytes than offered end the transfer.
    return static_cast<DownloadedFile*>(context)->Write(data, size * count) ? size * count : 0;
}

} // namespace

// The replacement file is opened before any request goes out, so an unwritable target is reported
// as `unchanged` without a transfer. Returns before Commit leave the target as it was.
int HttpGetFile(const std::string& url, const fs::path& targetFile, int unchanged) {
    // The previous file stays until a whole answer takes its place.
    DownloadedFile file(targetFile);
    const CUrl initialised;
    const EasyHandle handle(curl_easy_init());
    if (!file.valid() || !handle)
        return unchanged;
    const std::string escaped = ReplaceAllA(url, " ", "%20");
    CURL* curl = handle.get();
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, escaped.c_str());
    FollowRedirections(curl, escaped);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(Limit(milliseconds(10000)).count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(Limit(milliseconds(60000)).count() / 1000)));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &file);
    SetVerifiedTls(curl);
    const CURLcode performed = curl_easy_perform(curl);
    // The callback refused a piece because the disk did; 23 is also the number libcurl gives this
    // error.
    if (performed == CURLE_WRITE_ERROR)
        return 23;
    if (performed != CURLE_OK)
        return -3;
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0)
        return -2;
    if (!file.Commit())
        return 23;
    // By now the body has replaced the target, for a 404 too. Callers have to go by the result,
    // not by the file being there.
    return status == 200 ? 0 : static_cast<int>(status);
}

void SetTrustedCertificatesFile(const fs::path& pemFile) {
    // Applies to handles set up from now on; a transfer under way keeps the path it was given.
    std::lock_guard guard(State().lock);
    State().trustedCertificates = pemFile;
}

void ApplyVerifiedTls(void* curlHandle) {
    SetVerifiedTls(static_cast<CURL*>(curlHandle));
}

void ApplySafeRedirections(void* curlHandle, const std::string& url) {
    FollowRedirections(static_cast<CURL*>(curlHandle), url);
}

void SetDownloadTimeoutsForTests(milliseconds limit) {
    std::lock_guard guard(State().lock);
    State().testLimit = limit;
}
