/*
 * Sends one request at a time through a shared libcurl handle and turns the outcome into text, raw
 * bytes or a WebException. Post, PostStream and Get all end in Perform, which sets every option
 * afresh, runs the transfer between BeginTransfer and EndTransfer, and resets the handle
 * afterwards. During the transfer libcurl calls back to collect the answer, pull the body and ask
 * whether to stop. The mutex guards only the running state that Abort waits on, not the handle, so
 * transports sharing a connection must not transfer at the same time.
 */
#include "kessaro_crawler/upload/http_transport.h"

#include "platform/text/encoding.h"

#include <curl/curl.h>

#include <algorithm>

namespace tvn::crawler {

namespace {

constexpr int32_t KindUndefined = 2;
constexpr int32_t KindTrustFailure = 3;

const char* Explanation(CURLcode result) {
    switch (static_cast<int>(result)) {
    case 6:
        return "[Can't resolve host]";
    case 7:
        return "[Error establishing connection]";
    case 35:
        return "[Problem with server certificate/validation]";
    case 51:
        return "[Problem with verification of server certificate]";
    case 53:
    case 54:
        return "[SSL engine not found (installation problem)]";
    case 58:
        return "[Problem with local client SSL certificate]";
    case 59:
        return "[Problem with SSL cipher requested]";
    case 60:
        return "[Server SSL certificate can't be authenticated by known CA authorities]";
    case 66:
        return "[Failed initializing SSL engine]";
    case 77:
        return "[Bad client SSL CA certificate file]";
    case 80:
        return "[Failed SSL engine shutdown]";
    default:
        return nullptr;
    }
}

// The kind follows from Explanation alone: a result it has a text for becomes kind 3, any other
// kind 2 with nothing after the number. Result 7 gives "Http error (7) [Error establishing
// connection]", while 28 gives "Http error (28) " with its trailing space.
[[noreturn]] void ThrowFor(CURLcode result) {
    std::string message = "Http error (" + std::to_string(static_cast<int>(result)) + ") ";
    const char* explanation = Explanation(result);
    if (!explanation)
        throw WebException(KindUndefined, message);
    throw WebException(KindTrustFailure, message + explanation);
}

size_t AppendReceived(char* data, size_t size, size_t count, void* response) {
    auto* received = static_cast<std::string*>(response);
    // The stored size never exceeds the bound, so the subtraction cannot wrap below zero. Taking
    // fewer bytes than offered makes libcurl end the transfer with result 23; an answer of exactly
    // the bound still passes.
    if (size * count > LargestServiceAnswer - received->size())
        return 0;
    received->append(data, size * count);
    return size * count;
}

size_t ReadBody(char* buffer, size_t size, size_t count, void* reader) {
    const int64_t got =
        static_cast<BodyReader*>(reader)->Read(buffer, static_cast<int64_t>(size * count));
    // The abort code ends the transfer with result 42, which ThrowFor reports as kind 2.
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
}

struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// The answer up to its first zero byte, as the service's text; not UTF-8: empty.
std::u16string AnswerText(const std::string& bytes) {
    // Without a zero byte, find gives npos and substr keeps everything. The cut comes before the
    // UTF-8 check, so bytes after the zero cannot spoil the answer.
    const std::string text = bytes.substr(0, bytes.find('\0'));
    if (!platform::IsValidUtf8(text))
        return {};
    return platform::Utf8ToUtf16(text);
}

} // namespace

PersistentConnection::~PersistentConnection() {
    if (handle_)
        curl_easy_cleanup(static_cast<CURL*>(handle_));
}

void* PersistentConnection::Handle() {
    // A failed creation leaves the field null, so the next call tries again.
    if (!handle_)
        handle_ = curl_easy_init();
    return handle_;
}

HttpTransport::HttpTransport(std::shared_ptr<PersistentConnection> connection,
                             TransportSettings settings)
    : connection_(std::move(connection)), settings_(std::move(settings)) {}

std::u16string HttpTransport::Post(const std::string& url, const std::string& contentType,
                                   const std::string& body) {
    if (body.empty())
        return {};
    const std::string type =
        contentType.empty() ? "application/x-www-form-urlencoded" : contentType;
    return AnswerText(Perform(url, &body, nullptr, type));
}

std::u16string HttpTransport::PostStream(const std::string& url, const std::string& contentType,
                                         BodyReader& reader) {
    if (reader.Size() <= 0)
        return {};
    const std::string type =
        contentType.empty() ? "application/x-www-form-urlencoded" : contentType;
    return AnswerText(Perform(url, nullptr, &reader, type));
}

std::string HttpTransport::Get(const std::string& url) {
    return Perform(url, nullptr, nullptr, {});
}

int HttpTransport::OnProgress(void* transport, int64_t, int64_t, int64_t, int64_t) {
    const auto* self = static_cast<const HttpTransport*>(transport);
    // Any non-zero return makes libcurl stop with result 42. Both flags are atomics because other
    // threads may set them while this runs without the mutex.
    return self->cancel_ || (self->stopFlag_ && self->stopFlag_->load()) ? 1 : 0;
}

void HttpTransport::BeginTransfer() {
    std::lock_guard lock(mutex_);
    running_ = true;
    runner_ = std::this_thread::get_id();
    // Clears a request left from an earlier Abort, which would otherwise end this transfer too.
    // The stop flag is not touched and so keeps its effect.
    cancel_ = false;
}

void HttpTransport::EndTransfer() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    ended_.notify_all();
}

void HttpTransport::Abort() {
    std::unique_lock lock(mutex_);
    if (!running_)
        return;
    cancel_ = true;
    // Waiting on the transfer's own thread would never end.
    if (runner_ == std::this_thread::get_id())
        return;
    ended_.wait(lock, [this] { return !running_; });
}

std::string HttpTransport::Perform(const std::string& url, const std::string* body,
                                   BodyReader* reader, const std::string& contentType) {
    auto* curl = static_cast<CURL*>(connection_->Handle());
    // Without a handle this throws result 43 as kind 2, before any transfer is marked as running.
    if (!curl)
        ThrowFor(CURLE_BAD_FUNCTION_ARGUMENT);
    std::string response;
    HeaderList headers;
    HeaderList connectTo;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    if (settings_.caFile != "default")
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings_.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendReceived);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.timeoutMs));
    // A stall ends the transfer, a long steady one does not: a total time cut
    // every large file off at the same point, again and again.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // This option counts whole seconds and 0 would switch the check off, hence the minimum of 1:
    // 480000 ms gives 480, and 500 ms gives 1 instead of 0.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<int32_t>(1, settings_.timeoutMs / 1000)));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The progress function is called only while this option is 0; without it neither Abort nor
    // the stop flag could end a transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    for (const std::string& entry : settings_.connectTo)
        connectTo.Add(entry);
    if (connectTo.list)
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo.list);
    // With neither a body nor a reader no method is set, and the request is a GET only because the
    // handle was reset after its previous transfer.
    if (body) {
        // libcurl does not copy these bytes, so the body must live until the transfer ends. The
        // explicit size lets it contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    } else if (reader) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, reader);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(reader->Size()));
    }
    if (body || reader) {
        headers.Add("Content-Type: " + contentType);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    }
    BeginTransfer();
    const CURLcode result = curl_easy_perform(curl);
    // The handle keeps its connection for the next request, but none of its options.
    curl_easy_reset(curl);
    // Comes after the reset, so when a waiting Abort wakes, this transfer no longer uses the
    // handle.
    EndTransfer();
    if (result != CURLE_OK)
        ThrowFor(result);
    return response;
}

// The limit replaces the timeout in a copy of the settings, so it bounds connecting and stalls,
// not the total time. Any HTTP status counts as success, since only a WebException gives false; on
// failure `bytes` keeps its earlier content.
bool DownloadToBuffer(const std::string& url, std::string& bytes, int32_t limitMs,
                      const TransportSettings& settings, const std::atomic<bool>* stop) {
    TransportSettings own = settings;
    own.timeoutMs = limitMs;
    HttpTransport transport(std::make_shared<PersistentConnection>(), own);
    transport.StopWhen(stop);
    try {
        bytes = transport.Get(url);
        return true;
    } catch (const WebException&) {
        return false;
    }
}

} // namespace tvn::crawler
