/*
 * Asks the update service once whether a newer program is offered, keeps the answer's fields and
 * downloads the offered file on request. The constructor runs the query on a second thread and
 * waits for it while dispatching window messages, so the getters afterwards read settled fields. A
 * query goes from BuildQuery through RequestServer to DecodeServerAnswer. A download is fetched
 * under a temporary name with its signature, checked against the configured certificates and then
 * moved into place. Host and certificates are process-wide settings behind one lock.
 */
#include "tessaro/update/auto_update.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/ui/core/message_queue.h"
#include "platform/win32/handles.h"
#include "platform/win32/threads.h"
#include "tessaro/app_services/application.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/crypto/code_signature.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/toolbox/web/web_download.h"
#include "tessaro/update/ansi_text.h"

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <system_error>

using update_detail::FromAnsi;
using update_detail::ToAnsi;

namespace {

constexpr int kDownloadFailed = 1;
constexpr int kDefaultTlsPort = 443;
// Where the detached signature of a download lies: beside it, this added.
constexpr char kSignatureSuffix[] = ".p7s";

// One lock covers both settings, as the query thread reads the host while other threads may set
// it.
struct UpdateSettings {
    std::mutex lock;
    std::string host = TESSARO_UPDATE_HOST;
    std::filesystem::path certificates = TESSARO_UPDATE_SIGNING_CERTIFICATES;
};

UpdateSettings& Settings() {
    // Allocated and not freed, so the settings and their lock stay usable for code that runs while
    // the program's statics are being destroyed.
    static UpdateSettings* settings = new UpdateSettings;
    return *settings;
}

// Every byte but the unreserved ones of RFC 3986 is escaped, so that a value
// can never end its parameter or the query early.
std::string EncodeQueryValue(const std::string& value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    // Read as unsigned: std::isalnum is undefined for negative values, and the shift below needs 0
    // to 255.
    for (const unsigned char byte : value) {
        if (std::isalnum(byte) || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded += static_cast<char>(byte);
            continue;
        }
        encoded += '%';
        // High half first: byte 0xE9 gives 14 and 9, written as "%E9".
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0F];
    }
    return encoded;
}

// The port after a ":" of "name:port", else the default.
int PortOf(const std::string& host, int fallback) {
    const std::size_t colon = host.find(':');
    if (colon == std::string::npos)
        return fallback;
    // Text that is no number gives 0, which SplitDownloadUrl refuses as a port.
    return std::atoi(host.c_str() + colon + 1);
}

// The pieces of an https download URL; none for any other scheme.
struct DownloadTarget {
    std::string host;
    int port = kDefaultTlsPort;
    std::string path;
    std::string fileName;
};

bool StartsWithHttps(const std::string& url) {
    constexpr std::string_view scheme = "https://";
    return url.size() > scheme.size() &&
           ToLowerA(url.substr(0, scheme.size())) == std::string(scheme);
}

// The name stays a name: whatever stands before its last "/" or "\" goes, and
// "." or ".." would name the folder or its parent.
bool IsPlainFileName(const std::string& name) {
    // The length 3 is needed to take the zero byte into the set; without it the string would end
    // before that byte.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool SplitDownloadUrl(const std::string& url, DownloadTarget& target) {
    // Code comes over TLS only: a plain download could be swapped on the way.
    if (!StartsWithHttps(url))
        return false;
    const std::string rest = url.substr(std::string_view("https://").size());
    const std::size_t slash = rest.find('/');
    // Without a slash the position is npos and the whole rest is the host; path and file name are
    // then empty and the URL is refused below.
    std::string host = rest.substr(0, slash);
    target.path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    target.port = PortOf(host, kDefaultTlsPort);
    target.host = host.substr(0, host.find(':'));
    // The backslash counts too, because the local path is built in Windows form: "dl/..\x.sh"
    // keeps just "x.sh".
    const std::size_t nameStart = target.path.find_last_of("/\\");
    target.fileName =
        nameStart == std::string::npos ? target.path : target.path.substr(nameStart + 1);
    return !target.host.empty() && target.port > 0 && target.port < 65536 &&
           IsPlainFileName(target.fileName);
}

void RemoveFile(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

DWORD RequestRoutine(LPVOID client) {
    // A negative status becomes a large unsigned exit code, which WaitForRequest still sees as
    // nonzero.
    return static_cast<DWORD>(static_cast<AutoUpdate_v1_8*>(client)->RequestServer());
}

} // namespace

std::string UpdateHost() {
    // The getter returns a copy made under the lock, so the caller can use it while another thread
    // sets a new host.
    std::lock_guard guard(Settings().lock);
    return Settings().host;
}

void SetUpdateHost(const std::string& host) {
    std::lock_guard guard(Settings().lock);
    Settings().host = host;
}

std::filesystem::path UpdateSigningCertificates() {
    std::lock_guard guard(Settings().lock);
    return Settings().certificates;
}

void SetUpdateSigningCertificates(const std::filesystem::path& pemFile) {
    std::lock_guard guard(Settings().lock);
    Settings().certificates = pemFile;
}

AutoUpdate_v1_8::AutoUpdate_v1_8(int product, std::string version, std::string affiliate,
                                 std::string vid, std::string pid)
    : cProduct(product), cVersion(std::move(version)), cAffiliate(std::move(affiliate)),
      cVid(std::move(vid)), cPid(std::move(pid)) {
    TraceWrite(20, u"AutoUpdate_v1_8::AutoUpdate_v1_8");
    // Started in the body, when the members have their initial values, since the new thread uses
    // this object at once.
    cRequestResult = WaitForRequest();
}

int AutoUpdate_v1_8::WaitForRequest() {
    const HANDLE thread = CreateThread(nullptr, 0, RequestRoutine, this, 0, nullptr);
    if (thread == nullptr)
        return 0;
    // The thread writes the answer's fields; the wait ends only when it has
    // returned, so it never outlives this object.
    for (;;) {
        // With one handle, WAIT_OBJECT_0 means that the thread ended and WAIT_OBJECT_0 + 1 that
        // messages are waiting. Those are dispatched and the wait starts again.
        const DWORD woken = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0 + 1) {
            PumpMessages();
            continue;
        }
        // Should the combined wait fail, the thread is still waited for, though without
        // dispatching messages.
        if (woken != WAIT_OBJECT_0)
            WaitForSingleObject(thread, INFINITE);
        break;
    }
    DWORD exitCode = 0;
    GetExitCodeThread(thread, &exitCode);
    CloseHandle(thread);
    TraceWrite(20, u"AutoUpdate_v1_8::WaitForRequest exit <%d>", static_cast<int>(exitCode));
    // The reason is folded into one code: a 404 and a decoding error both come out as
    // CodeUpdateThreadFailed. RequestServer called directly returns the detail.
    return exitCode == 0 ? 0 : CodeUpdateThreadFailed;
}

std::string AutoUpdate_v1_8::BuildQuery() const {
    return "logiciel/update/v18/?protocol=1.8&product=" + std::to_string(cProduct) +
           "&version=" + EncodeQueryValue(cVersion) + "&affiliate=" + EncodeQueryValue(cAffiliate) +
           "&vid=" + EncodeQueryValue(cVid) + "&pid=" + EncodeQueryValue(cPid);
}

int AutoUpdate_v1_8::RequestServer() {
    cHomePage.clear();
    const std::string host = UpdateHost();
    // Address and query are built at the first call and reused by later ones.
    if (cBaseUrl.empty())
        cBaseUrl = "https://" + host + "/";
    if (cQuery.empty())
        cQuery = BuildQuery();
    std::string proxyHost;
    std::uint16_t proxyPort = 0;
    // Without proxy settings an empty name is passed on.
    if (!IApplication::GetProxySettings(proxyHost, proxyPort))
        proxyHost.clear();
    std::string body;
    const int status = HttpGet(cBaseUrl + cQuery, body, PortOf(host, kDefaultTlsPort), proxyHost,
                               proxyPort);
    TraceWrite(20, u"AutoUpdate_v1_8::RequestServer status <%d>", status);
    if (status != 200)
        return status;
    return DecodeServerAnswer(body);
}

// Fields are stored as they are read, so an error further on does not take back earlier ones: when
// the provider cannot be read, the URL, campaigns and home page stay.
int AutoUpdate_v1_8::DecodeServerAnswer(const std::string& body) {
    CXMLParser parser(body);
    std::u16string url;
    parser.GetUpdateUrl(url);
    cDownloadUrl = ToAnsi(url);
    // Read into a local list first, so a failed read leaves the campaigns held so far.
    std::list<CMarketingCampain> campaigns;
    if (const int read = parser.GetMarketingCampainList(campaigns); read != 0)
        return read;
    cCampaigns = std::move(campaigns);
    parser.GetHomePage(cHomePage);
    return parser.GetOnlineProvider(cProvider);
}

int AutoUpdate_v1_8::ShouldIUpdate(bool& update) {
    // The service decides: a URL in its answer is the offer, and no version is compared here.
    update = !cDownloadUrl.empty();
    return 0;
}

int AutoUpdate_v1_8::GetDownloadURL(std::string& url) {
    url = cDownloadUrl;
    return 0;
}

int AutoUpdate_v1_8::GetLocalURL(std::u16string& path) {
    // Empty until a download URL has been accepted. It is set before the transfer, so after a
    // failed download it names a file that may not exist.
    path = cLocalFile;
    return 0;
}

int AutoUpdate_v1_8::GetHomePage(std::u16string& page) {
    page = cHomePage;
    return 0;
}

int AutoUpdate_v1_8::GetOnlineProviderFromUpdate(std::u16string& provider) {
    provider = cProvider;
    return 0;
}

// The first campaign in exactly that language wins. The outputs are cleared first, and without a
// match the result is still 0, so the caller tells by id 0.
int AutoUpdate_v1_8::GetMarketingCampain(const std::string& language, std::string& url, int& id,
                                         std::string& title) {
    id = 0;
    url.clear();
    title.clear();
    for (const CMarketingCampain& campaign : cCampaigns) {
        if (ToAnsi(campaign.GetLanguage()) != language)
            continue;
        url = ToAnsi(campaign.GetUrl());
        title = ToAnsi(campaign.GetTitle());
        id = campaign.GetId();
        break;
    }
    return 0;
}

int AutoUpdate_v1_8::DownloadLastestVersion(const std::u16string& folder, IProgress* progress) {
    TraceWrite(20, u"AutoUpdate_v1_8::DownloadLastestVersion");
    if (cDownloadUrl.empty())
        return CodeUpdateNoDownload;
    DownloadTarget target;
    if (!SplitDownloadUrl(cDownloadUrl, target)) {
        TraceWrite(20, u"AutoUpdate_v1_8::DownloadLastestVersion refused URL");
        return kDownloadFailed;
    }
    cLocalFile = folder + u"\\" + FromAnsi(target.fileName);
    // The download and its signature arrive beside the target and replace it
    // only once verified: a failed or refused download leaves a previous file
    // of that name as it was.
    const std::filesystem::path local = platform::ToLinuxPath(cLocalFile);
    const std::filesystem::path arrived = platform::NameBesideTarget(local);
    const std::filesystem::path signature =
        platform::NameBesideTarget(local.string() + kSignatureSuffix);
    const std::u16string server = u"https://" + FromAnsi(target.host);
    const int fetched = QuerryWebFileMFC(FromAnsi(target.path), server, target.port,
                                         platform::ToWindowsPath(arrived), progress);
    // Nothing downloaded runs unless its publisher signed it.
    const bool verified =
        fetched == 0 &&
        QuerryWebFileMFC(FromAnsi(target.path + kSignatureSuffix), server, target.port,
                         platform::ToWindowsPath(signature), nullptr) == 0 &&
        VerifyCodeSignature(arrived, signature, UpdateSigningCertificates());
    // Needed just for the check, so it goes whatever the outcome; if it did not arrive, the error
    // is ignored.
    RemoveFile(signature);
    if (verified &&
        platform::MoveIntoPlace(arrived, local) == platform::ReplacingFile::Outcome::Done)
        return 0;
    // Also reached when the signature was good but the move failed; that too ends as
    // kDownloadFailed.
    RemoveFile(arrived);
    if (fetched != 0)
        return fetched;
    TraceWrite(20, u"AutoUpdate_v1_8::DownloadLastestVersion signature refused");
    return kDownloadFailed;
}
