/*
 * Forwards calls to the partner's facade library, whose functions are fetched by name from a
 * shared loader. The constructor chooses the library's folder and creates the loader; the other
 * methods turn their arguments into the raw pointers and counts the facade takes, and call through
 * it. The signature written at a get call must match the library's function, since a name alone
 * carries no types. StopKessaro also depends on the CrawlerWait given at construction, which lets
 * tests replace process counting and sleeping. Texts are passed as pointers into strings that stay
 * alive until the call returns.
 */
#include "kessaro_adapter/online/partner/kessaro_dll_wrapper.h"

#include <filesystem>

#include "kessaro_adapter/online/partner/kessaro_dll_wrapper_loader.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/shell_and_process.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/time_helpers.h"

namespace tvn::kessaro {

namespace {

// LaunchKessaro builds the program path from this name and realCrawlerWait counts processes by it.
// Both must use the same name, or StopKessaro would wait for a different program than the one
// launched.
const std::u16string crawlerProgram = u"Strelvin.exe";
// The crawler is looked for up to this many times, 50 ms apart.
constexpr int crawlerLooks = 90;
constexpr unsigned int crawlerLookInterval = 50;
// Counted in char16_t units, not bytes. The same value sizes the buffer and is passed to the
// facade as its length, so the two cannot drift apart.
constexpr int pageBufferSize = 1000;

// Each candidate path is logged, so a log with two of these lines from one construction shows that
// the first folder had no library.
std::u16string facadePathIn(const std::u16string& folder) {
    const std::u16string path = tools::joinPath(folder, facadeLibraryName);
    dbg::startLogLine("dllPath.string()") << " = " << path;
    return path;
}

bool existsAt(const std::u16string& enginePath) {
    std::error_code error;
    // The overload with an error code does not throw on a file system error such as a denied
    // folder; the path then counts as missing and the caller takes its fallback.
    return std::filesystem::exists(tools::toNativePath(enginePath), error);
}

// The facade takes writable texts; it gets copies it may write to.
std::u16string writable(const std::u16string& text) {
    // Returning by value makes the copy. The caller's own text stays as it was, and anything the
    // facade writes into the copy is dropped with it.
    return text;
}

} // namespace

CrawlerWait realCrawlerWait() {
    // The values fill CrawlerWait by position: count, sleep, login limit. Reordering the struct's
    // fields means reordering them here.
    return {[] { return tools::countProcesses(crawlerProgram); },
            [](unsigned int milliseconds) { tools::sleep(milliseconds); }, std::chrono::minutes(2)};
}

// Inside the parentheses and in the body, "wait" means the parameter, which hides the member.
// After the move, only the member holds the functions.
KessaroDllWrapper::KessaroDllWrapper(const std::u16string&, CrawlerWait wait) : wait(std::move(wait)) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::KessaroDllWrapper");
    dllFolder = tools::parentPath(tools::FileSystemTools::getApplicationBinaryPath());
    std::u16string path = facadePathIn(dllFolder);
    if (!existsAt(path)) {
        // The second folder is taken without checking that the library is there. If it is in
        // neither place, the loader is given this path and reports the failure, and getDllFolder
        // would name this folder.
        dllFolder = options::getPathProperty(u"APP_DATA_PATH");
        path = facadePathIn(dllFolder);
    }
    // The loader is held by shared pointer, so copies of a wrapper use the same loader rather than
    // creating another.
    loader = std::make_shared<KessaroDllWrapperLoader>(KessaroDllWrapperLoaderParams{
        tools::toNativePath(path), expectedBuildNumber, buildNumberFunction, facadeFunctionNames()});
}

void KessaroDllWrapper::InitializeKessaro(bool enableLogging, const std::u16string& userDataFolder) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::InitializeKessaro");
    dbg::startLogLine("InitializeKessaro : enableLogging=<") << enableLogging << "> userDataFolder=<"
                                                             << userDataFolder << ">";
    loader->get<bool(bool, const char16_t*, const char16_t*)>("InitializeKessaro")(
        enableLogging, userDataFolder.c_str(), nullptr);
}

// Asks the facade to stop, then polls until no crawler process is counted. There are at most 90
// looks with 89 sleeps of 50 ms between them, so the sleeps add up to 4450 ms. The method returns
// in the same way whether the crawler ended or the looks ran out.
void KessaroDllWrapper::StopKessaro() {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::StopKessaro");
    dbg::startLogLine("StopKessaro");
    loader->get<void(bool)>("StopKessaro")(false);
    for (int look = 1; look <= crawlerLooks; ++look) {
        // Counting comes before sleeping, so a crawler that is already gone costs no delay.
        if (wait.countCrawlers() == 0)
            return;
        // No sleep follows the last look, because nothing would check the count afterwards.
        if (look < crawlerLooks)
            wait.sleep(crawlerLookInterval);
    }
}

void KessaroDllWrapper::TearDown() {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::TearDown");
    dbg::startLogLine("TearDown");
    loader->get<void()>("TearDown")();
}

void KessaroDllWrapper::SetBaseDomainName(const std::u16string& domain) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SetBaseDomainName");
    dbg::startLogLine("SetBaseDomainName domainName=<") << domain << ">";
    // The facade's parameter is not const, so it gets a local copy; the string's data is
    // zero-terminated, which lets it be passed without a length.
    std::u16string text = writable(domain);
    loader->get<void(char16_t*)>("SetBaseDomainName")(text.data());
}

bool KessaroDllWrapper::IsBackupRunning() {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::IsBackupRunning");
    dbg::startLogLine("IsBackupRunning");
    return loader->get<bool()>("IsBackupRunning")();
}

void KessaroDllWrapper::SetCredentials(const std::u16string& login, const std::u16string& password) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SetCredentials");
    // Only the login is logged. The password must stay out of this line.
    dbg::startLogLine("SetCredentials username=<") << login << ">";
    loader->get<void(const char16_t*, const char16_t*)>("SetCredentials")(login.c_str(), password.c_str());
}

void KessaroDllWrapper::SetBackupMode(KessaroNative::BackupMode mode) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SetBackupMode");
    dbg::startLogLine("SetBackupMode mode=<") << static_cast<int>(mode) << ">";
    loader->get<void(KessaroNative::BackupMode)>("SetBackupMode")(mode);
}

bool KessaroDllWrapper::LaunchKessaro(bool attachToRunningService, bool closeServiceWhenUICloses) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::LaunchKessaro");
    dbg::startLogLine("LaunchKessaro attachToRunninService=<")
        << attachToRunningService << "> closeServiceWhenUICloses=<" << closeServiceWhenUICloses << ">";
    // The crawler is looked for only under "APP_DATA_PATH", even when the constructor found the
    // library beside the program.
    std::u16string path = tools::joinPath(options::getPathProperty(u"APP_DATA_PATH"), crawlerProgram);
    dbg::startLogLine("exePath") << " = " << path;
    // An existing file is passed as its full native path, converted back to UTF-16. Otherwise the
    // bare program name is passed, and finding it is left to the facade. The log line above shows
    // the path that was tried, which may differ from the one passed. The result is kept in the
    // local string because the facade takes a writable pointer.
    path = existsAt(path) ? tools::fromUtf8(tools::toNativePath(path)) : crawlerProgram;
    return loader->get<bool(bool, bool, char16_t*, bool)>("LaunchKessaro")(
        attachToRunningService, closeServiceWhenUICloses, path.data(), true);
}

bool KessaroDllWrapper::NotifyServiceToWriteToPipe() {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::NotifyServiceToWriteToPipe");
    dbg::startLogLine("NotifyServiceToWriteToPipe");
    return loader->get<bool()>("NotifyServiceToWriteToPipe")();
}

void KessaroDllWrapper::ApplyConfiguration(bool flag) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::ApplyConfiguration");
    dbg::startLogLine("ApplyConfiguration <") << flag << ">";
    loader->get<void(bool)>("ApplyConfiguration")(flag);
}

KessaroNative::BoundBackupProgressState KessaroDllWrapper::GetProgressInfo(std::uint32_t selector,
                                                                           bool* available) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::GetProgressInfo");
    dbg::startLogLine("GetProgressInfo");
    // The record is returned by value across the library boundary, so its layout here must be the
    // same as the one the library was built with.
    return loader->get<KessaroNative::BoundBackupProgressState(std::uint32_t, bool*)>("GetProgressInfo")(
        selector, available);
}

void KessaroDllWrapper::GetBackupProgressStats(std::int64_t* first, std::int64_t* second) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::GetBackupProgressStats");
    dbg::startLogLine("GetBackupProgressStats");
    loader->get<void(std::int64_t*, std::int64_t*)>("GetBackupProgressStats")(first, second);
}

void KessaroDllWrapper::SetBackupFolders(const std::vector<std::u16string>& folders) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SetBackupFolders");
    dbg::startLogLine("SetBackupFolders");
    SetBackupList("SetBackupFolders", folders);
}

void KessaroDllWrapper::SetBackupFoldersToExclude(const std::vector<std::u16string>& folders) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SetBackupFoldersToExclude");
    dbg::startLogLine("SetBackupFoldersToExclude");
    SetBackupList("SetBackupFoldersToExclude", folders);
}

void KessaroDllWrapper::SetExtensionToBackupFilter(const std::vector<std::u16string>& extensions) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SetExtensionToBackupFilter");
    dbg::startLogLine("SetExtensionToBackupFilter");
    // Extensions take the same route as folders, so a slash in one of them would also become a
    // backslash.
    SetBackupList("SetExtensionToBackupFilter", extensions);
}

// Serves the three list setters, whose facade functions share one signature: an array of writable
// texts and its length. The name passed in selects which of them is called.
void KessaroDllWrapper::SetBackupList(const char* function, const std::vector<std::u16string>& list) {
    // The buffers live until the call returns; the facade copies what it keeps.
    std::vector<std::u16string> buffers;
    buffers.reserve(list.size());
    // The loop variable is a copy, so the slashes are changed without touching the caller's list.
    // For example, "C:/docs/a" is logged and sent as "C:\docs\a".
    for (std::u16string text : list) {
        for (char16_t& unit : text) {
            if (unit == u'/')
                unit = u'\\';
        }
        dbg::startLogLine("KessaroWrapper::SetBackupList(") << text << ")";
        buffers.push_back(std::move(text));
    }
    std::vector<char16_t*> array;
    // Pointers are collected only once the buffers are complete. A string that is moved can change
    // its data address, as short texts are commonly stored inside the string object itself, so a
    // pointer taken before the move in the loop above could be left dangling.
    for (std::u16string& buffer : buffers)
        array.push_back(buffer.data());
    // An empty list still makes the call, with a null array and a count of 0.
    loader->get<void(char16_t**, int)>(function)(array.empty() ? nullptr : array.data(),
                                                 static_cast<int>(array.size()));
}

void KessaroDllWrapper::SetProfileName(const std::u16string& profileName) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SetProfileName");
    dbg::startLogLine("SetProfileName profileName=<") << profileName << ">";
    loader->get<void(const char16_t*)>("SetProfileName")(profileName.c_str());
}

KessaroNative::Facade::CheckLogin* KessaroDllWrapper::CreateCheckLogin() {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::CreateCheckLogin");
    dbg::startLogLine("CreateCheckLogin");
    return loader->get<KessaroNative::Facade::CheckLogin*()>("CreateCheckLogin")();
}

bool KessaroDllWrapper::FindFile(const std::u16string& fileName, KessaroNative::CrawlerFileInfo* info) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::FindFile");
    dbg::startLogLine("FindFile filename=<") << fileName << ">";
    // The name is passed as given. Slashes are not converted here as they are in SetBackupList, so
    // the caller must supply the form the facade expects.
    return loader->get<bool(const char16_t*, KessaroNative::CrawlerFileInfo*)>("FindFile")(fileName.c_str(),
                                                                                          info);
}

// The wrapper keeps no record of subscribers and does not unsubscribe them when it is destroyed.
// The caller must keep the object alive until it has passed the same pointer to
// UnSubscribeToLogMessages.
void KessaroDllWrapper::SubscribeToLogMessages(BoundLogNotification* subscriber) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SubscribeToLogMessages");
    dbg::startLogLine("SubscribeToLogMessages");
    loader->get<void(BoundLogNotification*)>("SubscribeToLogMessages")(subscriber);
}

void KessaroDllWrapper::UnSubscribeToLogMessages(BoundLogNotification* subscriber) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::UnSubscribeToLogMessages");
    dbg::startLogLine("UnSubscribeToLogMessages");
    loader->get<void(BoundLogNotification*)>("UnSubscribeToLogMessages")(subscriber);
}

// The same ownership rule applies as for log messages: the object stays the caller's, and
// UnSubscribeToStatusChanges needs the same pointer.
void KessaroDllWrapper::SubscribeToStatusChanges(BoundStatusNotification* subscriber) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SubscribeToStatusChanges");
    dbg::startLogLine("SubscribeToStatusChanges");
    loader->get<void(BoundStatusNotification*)>("SubscribeToStatusChanges")(subscriber);
}

void KessaroDllWrapper::UnSubscribeToStatusChanges(BoundStatusNotification* subscriber) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::UnSubscribeToStatusChanges");
    dbg::startLogLine("UnSubscribeToStatusChanges");
    loader->get<void(BoundStatusNotification*)>("UnSubscribeToStatusChanges")(subscriber);
}

// The address carries the account's access token: it is never written to the log.
std::u16string KessaroDllWrapper::pageAddress(const char* function) {
    // The buffer starts as all zeros, so if the facade writes nothing the result is an empty text.
    // The string also keeps its own terminator after the 1000 units, so the length search below
    // ends even when all of them are filled.
    std::u16string buffer(pageBufferSize, u'\0');
    loader->get<void(char16_t*, int)>(function)(buffer.data(), pageBufferSize);
    // Cuts the text at the first zero unit. An address of 40 units shrinks the string from 1000 to
    // 40; without this, the caller would get the trailing zeros as part of the address.
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    return buffer;
}

std::u16string KessaroDllWrapper::GetPurchasePageURL() {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::GetPurchasePageURL");
    dbg::startLogLine("GetPurchasePageURL");
    return pageAddress("GetPurchasePageURL");
}

// This does not go through pageAddress because the facade function returns a bool, which is a
// different signature. The buffer is handled in the same way, and the text is taken from it
// whatever the bool says. The log line names the call but not the address.
std::u16string KessaroDllWrapper::GetSearchPageURL() {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::GetSearchPageURL");
    dbg::startLogLine("GetSearchPageURL");
    std::u16string buffer(pageBufferSize, u'\0');
    loader->get<bool(char16_t*, int)>("GetSearchPageURL")(buffer.data(), pageBufferSize);
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    return buffer;
}

void KessaroDllWrapper::SetUserLanguage(const std::u16string& language) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SetUserLanguage");
    dbg::startLogLine("SetUserLanguage language=<") << language << ">";
    loader->get<void(const char16_t*)>("SetUserLanguage")(language.c_str());
}

bool KessaroDllWrapper::RestartBackup(bool flag) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::RestartBackup");
    dbg::startLogLine("RestartBackup");
    return loader->get<bool(bool)>("RestartBackup")(flag);
}

void KessaroDllWrapper::SetSizeExcludeFilter(std::int64_t size) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapper::SetSizeExcludeFilter");
    // The log line names the call without the size, so the value cannot be read back from the log.
    dbg::startLogLine("SetSizeExcludeFilter");
    loader->get<void(std::int64_t)>("SetSizeExcludeFilter")(size);
}

bool KessaroDllWrapper::RestartDiskCrawling() {
    return loader->get<bool()>("RestartDiskCrawling")();
}

void KessaroDllWrapper::SetSubdomains(const std::u16string& first, const std::u16string& second,
                                      const std::u16string& third) {
    // Each text gets its own copy, so the facade can write to one without changing another, even
    // if the caller passes the same string more than once.
    std::u16string a = writable(first);
    std::u16string b = writable(second);
    std::u16string c = writable(third);
    loader->get<void(char16_t*, char16_t*, char16_t*)>("SetSubdomains")(a.data(), b.data(), c.data());
}

} // namespace tvn::kessaro
