/*
 * Sends queued requests to an Exchange web service over HTTP with libcurl and hands each answer,
 * or an error state, back to its request. Connect creates the handles, probes the service with a
 * GET and starts the worker; PostRequest then queues requests, which Run takes one at a time in
 * order. The probe also puts URL, credentials and TLS settings on the handle, so a new handle must
 * be probed before SendSoapRequest uses it. The handles have no lock: callers touch them only
 * while no worker runs. Cancel ends a running transfer through a flag that libcurl polls.
 */
#include "tessaro/adaptors/exchange/exchange2007.h"

#include "tessaro/adaptors/exchange/web_request.h"
#include "tessaro/adaptors/exchange/web_response.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string_view>
#include <thread>

namespace {

// Doubles as the test for a complete URL: the constructor appends it only where it is not yet
// contained.
constexpr std::string_view ServicePath = "EWS/Exchange.asmx";
constexpr std::string_view ServiceMarker = "wsdl:definitions xmlns:soap";
constexpr int Attempts = 3;

// One limit for all objects of the class, 134217728 bytes at the start. It is atomic because it
// can be set while a worker is receiving.
std::atomic<std::size_t> maxAnswerSize{128 * 1024 * 1024};

struct Timeouts {
    long connectMs;
    long totalMs;
};
constexpr Timeouts ProbeTimeouts{5000, 30000};
constexpr Timeouts PostTimeouts{30000, 300000};

// Operations that change nothing on the server; only these are sent again
// after a status that does not tell whether the server carried them out.
constexpr std::array ReadOperations = {
    std::string_view("GetItem"),       std::string_view("GetFolder"),
    std::string_view("FindItem"),      std::string_view("FindFolder"),
    std::string_view("GetAttachment"), std::string_view("ExpandDL"),
    std::string_view("ResolveNames"),  std::string_view("SyncFolderItems"),
    std::string_view("SyncFolderHierarchy")};

// The local name of the body's first element.
std::string_view OperationName(std::string_view body) {
    // For "<m:GetItem xmlns" the name runs from index 1 to the blank at 10, which gives
    // "m:GetItem"; dropping the prefix leaves "GetItem". A body without any tag gives an empty
    // name, which matches no read operation.
    const std::size_t open = body.find('<');
    if (open == std::string_view::npos)
        return {};
    std::size_t end = body.find_first_of(" \t\r\n/>", open + 1);
    if (end == std::string_view::npos)
        end = body.size();
    std::string_view name = body.substr(open + 1, end - open - 1);
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A 401 means the server refused the request before carrying it out, so any operation may go
// again. Otherwise the name decides: a failed GetItem can be repeated without harm, but a
// CreateItem might already have been carried out and would then be done twice.
bool MayResend(std::int32_t state, std::string_view body) {
    if (state == ProviderStateHttpStatus + 401)
        return true;
    const std::string_view operation = OperationName(body);
    for (std::string_view read : ReadOperations) {
        if (operation == read)
            return true;
    }
    return false;
}

struct Received {
    AnswerText* text;
    bool tooLong = false;
};

// In blocks, so that the reader can free the answer as it reads it.
size_t Collect(char* data, size_t size, size_t count, void* context) {
    auto* received = static_cast<Received*>(context);
    const size_t total = size * count;
    // An answer of exactly the limit still passes. The check comes before Append, so the stored
    // text never grows past the limit.
    if (received->text->Size() + total > maxAnswerSize.load()) {
        received->tooLong = true;
        return 0; // fewer bytes than offered end the transfer
    }
    received->text->Append(std::string_view(data, total));
    return total;
}

// Polled by libcurl while a transfer runs: a cancel ends it.
int AbortWhenCancelled(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero result makes libcurl end the transfer with an error, which Perform reports as
    // false.
    return static_cast<std::atomic<bool>*>(context)->load() ? 1 : 0;
}

std::string Utf8(const std::u16string& text) {
    std::string out;
    WStringToUtf8(text, out);
    return out;
}

} // namespace

CExchange2007::CExchange2007(ExchangeConnection connection)
    : domain_(std::move(connection.domain)),
      login_(std::move(connection.login)),
      password_(std::move(connection.password)),
      serviceUrl_(std::move(connection.serviceUrl)),
      port_(std::move(connection.port)) {
    TraceWrite(20, u"CExchange2007::CExchange2007 IN");
    // "host" and "host/" both become "host/EWS/Exchange.asmx". An empty URL stays empty, so that
    // ProbeService can still recognise it as missing.
    if (!serviceUrl_.empty() && serviceUrl_.find(ServicePath) == std::string::npos) {
        if (serviceUrl_.back() != '/')
            serviceUrl_ += '/';
        serviceUrl_ += ServicePath;
    }
    TraceWrite(20, u"CExchange2007::CExchange2007 OUT");
}

// Disconnect returns at once when nothing runs and may give up waiting on a slow worker, so
// neither the wait nor the release below can be left to it alone. Releasing twice does no harm,
// because ReleaseHandle sets the pointers to null.
CExchange2007::~CExchange2007() {
    Disconnect();
    // The body uses this object's members and handles: it must have ended
    // before they go.
    Stop(INFINITE);
    ReleaseHandle();
}

void CExchange2007::SetMaxAnswerSize(std::size_t bytes) { maxAnswerSize = bytes; }

std::size_t CExchange2007::GetMaxAnswerSize() { return maxAnswerSize; }

long CExchange2007::GetPort() const {
    // Without a configured port 443 is used, whatever the scheme of the URL.
    if (port_.empty())
        return 443;
    int port = 0;
    WStringToInt(port_, port);
    return port;
}

bool CExchange2007::CreateHandle() {
    // Frees an earlier pair first, so a retry can call this on a connected object without leaking
    // handles. If only one of the two can be created, it is released again.
    ReleaseHandle();
    transferHandle = curl_easy_init();
    multiHandle_ = curl_multi_init();
    if (transferHandle == nullptr || multiHandle_ == nullptr) {
        ReleaseHandle();
        return false;
    }
    return true;
}

void CExchange2007::ReleaseHandle() {
    // The easy handle goes before the header list, because libcurl does not copy the list and the
    // handle may still point to it.
    if (transferHandle != nullptr)
        curl_easy_cleanup(static_cast<CURL*>(transferHandle));
    if (multiHandle_ != nullptr)
        curl_multi_cleanup(static_cast<CURLM*>(multiHandle_));
    if (postHeaders_ != nullptr)
        curl_slist_free_all(postHeaders_);
    transferHandle = nullptr;
    multiHandle_ = nullptr;
    postHeaders_ = nullptr;
}

void CExchange2007::ApplyConnectionSettings() {
    CURL* curl = static_cast<CURL*>(transferHandle);
    // The transfers run on a worker thread, where libcurl's use of signals for timeouts would
    // disturb the whole process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, serviceUrl_.c_str());
    // This option overrides any port written in the URL.
    curl_easy_setopt(curl, CURLOPT_PORT, GetPort());
    // Apart, so that a user name may hold a colon.
    curl_easy_setopt(curl, CURLOPT_USERNAME, Utf8(login_).c_str());
    // libcurl copies these strings, so the temporaries may end with the statement.
    curl_easy_setopt(curl, CURLOPT_PASSWORD, Utf8(password_).c_str());
    // Basic authentication would show the password to anyone on the way
    // unless TLS protects it.
    const bool secure = serviceUrl_.starts_with("https://");
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, secure ? CURLAUTH_ANY : CURLAUTH_ANYSAFE);
    ApplySafeRedirections(curl, serviceUrl_);
    // After a redirection to another host the credentials are not sent along.
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
    // An https service is reached through a tunnel, so TLS and the server's
    // certificate stay between this program and the server.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy_.c_str());
    ApplyVerifiedTls(curl);
    // Despite its name this option has to be 0: libcurl calls the progress function only while
    // progress is switched on, and without it a cancel would not reach a running transfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, AbortWhenCancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &abortTransfers_);
}

// Runs one transfer to its end through the multi interface. The easy handle is added and removed
// for each transfer, while the multi handle stays and keeps open connections for the next request.
bool CExchange2007::Perform() {
    CURL* curl = static_cast<CURL*>(transferHandle);
    CURLM* multi = static_cast<CURLM*>(multiHandle_);
    if (curl_multi_add_handle(multi, curl) != CURLM_OK)
        return false;
    int running = 1;
    CURLcode result = CURLE_OK;
    while (running > 0) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (running == 0)
            break;
        // Short waits, so that the progress check sees a cancel at once.
        curl_multi_poll(multi, nullptr, 0, 50, nullptr);
    }
    int left = 0;
    // The result has to be copied before the handle is removed, because the message does not
    // outlive that call.
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            result = message->data.result;
    }
    curl_multi_remove_handle(multi, curl);
    return result == CURLE_OK;
}

bool CExchange2007::ProbeService() {
    TraceWrite(20, u"CExchange2007::ProbeService IN");
    if (serviceUrl_.empty() || login_.empty() || password_.empty()) {
        TraceWrite(10, u"CExchange2007::ProbeService missing URL, login or password");
        return false;
    }
    // The scheme has to be complete before the settings are applied, since they compare the start
    // of the URL to decide which authentication methods are allowed. A URL without one is taken as
    // https.
    if (serviceUrl_.find("https://") == std::string::npos &&
        serviceUrl_.find("http://") == std::string::npos)
        serviceUrl_ = "https://" + serviceUrl_;
    ApplyConnectionSettings();
    CURL* curl = static_cast<CURL*>(transferHandle);
    AnswerText text;
    Received received{&text};
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    // The response headers go to Collect together with the body, so the search below covers both
    // and the size limit counts both.
    curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ProbeTimeouts.connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ProbeTimeouts.totalMs);
    const bool completed = Perform();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // A status of 200 alone is not enough, as a login or error page can have it too; the answer
    // must also contain the marker from the service description.
    const bool passed = completed && status == 200 && text.Find(ServiceMarker) != std::string::npos;
    TraceWrite(20, u"CExchange2007::ProbeService OUT status <%d> passed <%d>",
               static_cast<int>(status), passed ? 1 : 0);
    return passed;
}

// The body is inserted as it is, so it must be finished, escaped XML. It may use the prefix t
// without declaring it, because the envelope does.
std::string CExchange2007::BuildSoapMessage(const std::string& body) const {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") +
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:t=\"" +
           EwsTypesNamespace + "\"> <soap:Body>" + body + "</soap:Body></soap:Envelope>";
}

bool CExchange2007::SendSoapRequest(const std::string& message, AnswerText& received) {
    received.Clear();
    CURL* curl = static_cast<CURL*>(transferHandle);
    // The list is made once and kept until ReleaseHandle, since libcurl holds only the pointer to
    // it.
    if (postHeaders_ == nullptr)
        postHeaders_ = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    Received collected{&received};
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // The body alone: an answer without an XML declaration would otherwise
    // keep the headers in front of its envelope.
    curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
    // libcurl does not copy the message either; it must stay unchanged until Perform returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, message.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, postHeaders_);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, PostTimeouts.connectMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, PostTimeouts.totalMs);
    // A failed connection, a timeout, an answer over the size limit and a cancel all end here with
    // the same state.
    if (!Perform()) {
        state = ProviderStateTransferFailed;
        return false;
    }
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) {
        state = ProviderStateNoStatus;
        return false;
    }
    if (status != 200) {
        // The status is added to a base value so that the state still tells which one it was;
        // MayResend finds a 401 this way. Whatever text came with such a status is not passed on
        // to the request.
        state = ProviderStateHttpStatus + static_cast<std::int32_t>(status);
        return false;
    }
    state = ProviderStateOk;
    return true;
}

// Returns null after 50 ms without a request, so that Run checks for a cancel even while the queue
// stays empty. The pointer leaves the queue here, but the request still belongs to its poster and
// must live until it has been processed.
IWebRequest* CExchange2007::TakeNextRequest() {
    std::unique_lock guard(queueLock_);
    queueChanged_.wait_for(guard, std::chrono::milliseconds(50),
                           [this] { return !queue_.empty(); });
    if (queue_.empty())
        return nullptr;
    IWebRequest* request = queue_.front();
    queue_.pop_front();
    return request;
}

void CExchange2007::ProcessRequest(IWebRequest& request) {
    // Body and message are built once and sent unchanged in each attempt.
    const std::string body = request.GetRequestXML();
    const std::string message = BuildSoapMessage(body);
    AnswerText received;
    for (int attempt = 1; attempt <= Attempts; ++attempt) {
        if (SendSoapRequest(message, received)) {
            request.GetResponse()->SetResponseXML(std::move(received));
            return;
        }
        // A cancelled request belongs to a caller that has stopped waiting.
        if (IsCancelled())
            return;
        const std::int32_t failed = state;
        const bool statusFailure = failed == ProviderStateNoStatus || failed < 0;
        // With three attempts a GetItem that keeps failing with a status is sent three times, with
        // a new handle and a probe before the second and the third. An operation that may not be
        // repeated stops after the first.
        if (!statusFailure || attempt == Attempts || !MayResend(failed, body))
            break;
        TraceWrite(20, u"CExchange2007::ProcessRequest attempt <%d> failed with <%d>", attempt,
                   static_cast<int>(failed));
        // A new handle has no settings yet; the probe applies them and shows that the service
        // answers before the message is sent again.
        if (!CreateHandle() || !ProbeService()) {
            state = failed;
            break;
        }
        state = failed;
    }
    request.SetExecutionError(state);
}

int CExchange2007::Run() {
    TraceWrite(20, u"CExchange2007::Run IN");
    while (!IsCancelled()) {
        IWebRequest* request = TakeNextRequest();
        if (request != nullptr)
            ProcessRequest(*request);
    }
    TraceWrite(20, u"CExchange2007::Run OUT");
    return 0;
}

void CExchange2007::Cancel() {
    // Two signals are needed: the callback of a running transfer reads this flag, while Run and
    // ProcessRequest ask IsCancelled between transfers.
    abortTransfers_ = true;
    IRequestProvider::Cancel();
    queueChanged_.notify_all();
}

bool CExchange2007::Connect() {
    TraceWrite(20, u"CExchange2007::Connect IN");
    if (IsRunning()) {
        TraceWrite(20, u"CExchange2007::Connect OUT already running");
        return false;
    }
    state = ProviderStateOk;
    // An earlier Disconnect has left this flag set, and the probe below would be aborted at once
    // if it stayed so.
    abortTransfers_ = false;
    if (!CreateHandle()) {
        state = ProviderStateNoHandle;
        return false;
    }
    // The probe runs on the caller's thread and has to end before Start, because the worker then
    // uses the same handle.
    if (!ProbeService()) {
        state = ProviderStateProbeFailed;
        ReleaseHandle();
        TraceWrite(10, u"CExchange2007::Connect probe failed");
        return false;
    }
    const bool started = Start();
    // Reported by Open: a state of 0 would read as connected.
    if (!started)
        state = ProviderStateNotRunning;
    TraceWrite(20, u"CExchange2007::Connect OUT <%d>", started ? 1 : 0);
    return started;
}

bool CExchange2007::Disconnect() {
    TraceWrite(20, u"CExchange2007::Disconnect IN");
    if (!IsRunning())
        return true;
    Cancel();
    // A transfer in progress sees the cancel within one poll; the limit is a last resort.
    for (int look = 0; look < 10000 && IsRunning(); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Stop(1000);
    // As long as the worker runs it may be using the handles, so they are released only once it
    // has ended.
    if (!IsRunning())
        ReleaseHandle();
    {
        // Requests still waiting are dropped without an answer or an error; their posters keep
        // ownership of them.
        std::lock_guard guard(queueLock_);
        queue_.clear();
    }
    TraceWrite(20, u"CExchange2007::Disconnect OUT");
    return true;
}

// Works only on a running connection. Requests still queued are lost, because Disconnect empties
// the queue.
bool CExchange2007::Reconnect() {
    if (!IsRunning())
        return false;
    Disconnect();
    return Connect();
}

// Only stores the pointer and returns; true means queued, not sent. The outcome arrives later
// through the request itself.
bool CExchange2007::PostRequest(IWebRequest* request) {
    if (!IsRunning()) {
        state = ProviderStateNotRunning;
        return false;
    }
    {
        std::lock_guard guard(queueLock_);
        queue_.push_back(request);
    }
    // Notified after the lock is released, so the woken worker can take the queue at once.
    queueChanged_.notify_all();
    return true;
}

bool CExchange2007::SetConnection(const std::string& serviceUrl, const std::u16string& login,
                                  const std::u16string& password, const std::string& domain) {
    Disconnect();
    // Settings change only while no worker reads them.
    if (IsRunning())
        return false;
    serviceUrl_ = serviceUrl;
    login_ = login;
    password_ = password;
    domain_ = domain;
    return Connect();
}
