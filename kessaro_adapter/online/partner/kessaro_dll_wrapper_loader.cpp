/*
 * Loads the partner's facade library by path, refuses it unless its reported build number matches,
 * and turns each decorated name of the binding table into a callable address. The constructor does
 * the whole job in a fixed order: load, check the build, resolve, so no table function is looked
 * up in a library whose reported build was refused. Resolved addresses go into a map keyed by
 * plain name, which getFunction reads. The addresses are usable only while the library stays
 * loaded, so the map and the module handle are released together, either by the destructor or by
 * the constructor's own failure path.
 */
#include "kessaro_adapter/online/partner/kessaro_dll_wrapper_loader.h"

#include <filesystem>
#include <stdexcept>

#include "kessaro_adapter/tools/call_tracer.h"
#include "platform/text/encoding.h"

namespace tvn::kessaro {

// The header's extern declarations give these two constants external linkage; const alone would
// keep them private to this file. They are filled at start-up by constructors, so an initializer
// of a static object in another source file must not rely on them being ready.
const std::u16string facadeLibraryName = u"libNubiloFacade.so";
const std::string buildNumberFunction = "?GetBuildNumber@CrawlerFacade@KessaroNative@@SAHXZ";

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid and use from other static initializers is possible. The key is the full decorated name,
// and entries split over two literals are joined into one key by the compiler. The map sorts by
// that key, so the order of the lines here has no effect on the order of binding.
const std::map<std::string, std::string>& facadeFunctionNames() {
    static const std::map<std::string, std::string> names{
        {"?InitializeKessaro@CrawlerFacade@KessaroNative@@SA_N_NPB_W1@Z", "InitializeKessaro"},
        {"?StopKessaro@CrawlerFacade@KessaroNative@@SAX_N@Z", "StopKessaro"},
        {"?TearDown@CrawlerFacade@KessaroNative@@SAXXZ", "TearDown"},
        {"?SetBaseDomainName@CrawlerFacade@KessaroNative@@SAXPA_W@Z", "SetBaseDomainName"},
        {"?SetSubdomains@CrawlerFacade@KessaroNative@@SAXPA_W00@Z", "SetSubdomains"},
        {"?IsBackupRunning@CrawlerFacade@KessaroNative@@SA_NXZ", "IsBackupRunning"},
        {"?SetCredentials@CrawlerFacade@KessaroNative@@SAXPB_W0@Z", "SetCredentials"},
        {"?SetBackupMode@CrawlerFacade@KessaroNative@@SAXW4BackupMode@2@@Z", "SetBackupMode"},
        {"?LaunchKessaro@CrawlerFacade@KessaroNative@@SA_N_N0PA_W0@Z", "LaunchKessaro"},
        {"?NotifyServiceToWriteToPipe@CrawlerFacade@KessaroNative@@SA_NXZ", "NotifyServiceToWriteToPipe"},
        {"?ApplyConfiguration@CrawlerFacade@KessaroNative@@SAX_N@Z", "ApplyConfiguration"},
        {"?Resume@CrawlerFacade@KessaroNative@@SAXXZ", "Resume"},
        {"?GetProgressInfo@CrawlerFacade@KessaroNative@@SA?AUBackupProgressState@2@KPA_N@Z",
         "GetProgressInfo"},
        {"?GetBackupProgressStats@CrawlerFacade@KessaroNative@@SAXPA_J0@Z", "GetBackupProgressStats"},
        {"?SetBackupFolders@CrawlerFacade@KessaroNative@@SAXPAPA_WH@Z", "SetBackupFolders"},
        {"?SetBackupFoldersToExclude@CrawlerFacade@KessaroNative@@SAXPAPA_WH@Z",
         "SetBackupFoldersToExclude"},
        {"?SetExtensionToBackupFilter@CrawlerFacade@KessaroNative@@SAXPAPA_WH@Z",
         "SetExtensionToBackupFilter"},
        {"?SetProfileName@CrawlerFacade@KessaroNative@@SAXPB_W@Z", "SetProfileName"},
        {"?CreateCheckLogin@CrawlerFacade@KessaroNative@@SAPAVCheckLogin@Facade@2@XZ", "CreateCheckLogin"},
        {"?FindFile@CrawlerFacade@KessaroNative@@SA_NPB_WPAUCrawlerFileInfo@2@@Z", "FindFile"},
        {"?SubscribeToLogMessages@CrawlerFacade@KessaroNative@@SAXPAV?$SignalEventNotification2@"
         "PAUCrawlerLogMessage@KessaroNative@@_N@Quillon@@@Z",
         "SubscribeToLogMessages"},
        {"?SubscribeToStatusChanges@CrawlerFacade@KessaroNative@@SAXPAV?$SignalEventNotification1@"
         "W4ActiveStatusChangedEvent@@@Quillon@@@Z",
         "SubscribeToStatusChanges"},
        {"?UnSubscribeToLogMessages@CrawlerFacade@KessaroNative@@SAXPAV?$SignalEventNotification2@"
         "PAUCrawlerLogMessage@KessaroNative@@_N@Quillon@@@Z",
         "UnSubscribeToLogMessages"},
        {"?UnSubscribeToStatusChanges@CrawlerFacade@KessaroNative@@SAXPAV?$SignalEventNotification1@"
         "W4ActiveStatusChangedEvent@@@Quillon@@@Z",
         "UnSubscribeToStatusChanges"},
        {"?GetPurchasePageURL@CrawlerFacade@KessaroNative@@SAXPA_WH@Z", "GetPurchasePageURL"},
        {"?SetUserLanguage@CrawlerFacade@KessaroNative@@SAXPB_W@Z", "SetUserLanguage"},
        {"?RestartBackup@CrawlerFacade@KessaroNative@@SA_N_N@Z", "RestartBackup"},
        {"?SetSizeExcludeFilter@CrawlerFacade@KessaroNative@@SAX_J@Z", "SetSizeExcludeFilter"},
        {"?RestartDiskCrawling@CrawlerFacade@KessaroNative@@SA_NXZ", "RestartDiskCrawling"},
        {"?GetSearchPageURL@CrawlerFacade@KessaroNative@@SA_NPA_WH@Z", "GetSearchPageURL"},
    };
    return names;
}

std::string exportedSymbol(const std::string& decoratedName) {
    // With position 0 as its limit, rfind looks at the first character alone, so this is a prefix
    // test; a name without the leading "?" is taken from its start, and an empty one gives npos
    // and start 0.
    const std::size_t start = decoratedName.rfind('?', 0) == 0 ? 1 : 0;
    // For "?TearDown@CrawlerFacade..." start is 1 and the "@" stands at 9, so 8 characters are
    // taken: "TearDown". Without an "@" the length comes out larger than any string and substr
    // takes the rest.
    return "NubiloFacade_" + decoratedName.substr(start, decoratedName.find('@') - start);
}

// Either leaves every table entry bound or raises with the library released again.
KessaroDllWrapperLoader::KessaroDllWrapperLoader(KessaroDllWrapperLoaderParams params) {
    dbg::CallTracer tracer("tvn::kessaro::KessaroDllWrapperLoader::KessaroDllWrapperLoader");
    dbg::startLogLine("KessaroDllWrapperLoader::KessaroDllWrapperLoader libName=<") << params.libraryPath
                                                                                     << ">";
    loadFacadeLibrary(params.libraryPath);
    // A constructor that raises does not get its destructor run, so the library loaded above has
    // to be released here before the error goes on.
    try {
        checkBuildNumber(params.buildNumberFunction, params.expectedBuildNumber);
        // The map hands the names over in sorted order and the first one missing ends the loop, so
        // the error names the smallest missing decorated name, whatever else is lacking.
        for (const auto& [decoratedName, plainName] : params.functionNames)
            resolve(decoratedName, plainName);
    } catch (...) {
        releaseFacadeLibrary();
        throw;
    }
}

// Drops this loader's hold on the library; an address obtained from getFunction must not be called
// after this.
KessaroDllWrapperLoader::~KessaroDllWrapperLoader() {
    releaseFacadeLibrary();
}

// The address is handed out without a hold on the library, so the caller has to keep the loader
// alive for as long as it uses it.
FARPROC KessaroDllWrapperLoader::getFunction(const std::string& plainName) const {
    const auto found = functions.find(plainName);
    if (found == functions.end())
        throw std::logic_error("Kessaro function not bound: " + plainName);
    return found->second;
}

void KessaroDllWrapperLoader::loadFacadeLibrary(const std::string& path) {
    // The throwing form: a failing test raises the file system's own error.
    if (!std::filesystem::exists(std::filesystem::path(path)))
        throw std::runtime_error("library files doesn't exists");
    // A name without a "/" would be looked up on the library search path: load the file checked.
    module = LoadLibraryW(platform::Utf8ToUtf16(std::filesystem::absolute(path).string()).c_str());
    // A null handle means the file exists but could not be loaded, for example because it is not a
    // library at all.
    if (module)
        return;
    dbg::startLogLine(
        "KessaroDllWrapperLoader::KessaroDllWrapperLoader Can't load Kessaro library. Throw std::error");
    throw std::runtime_error("Can't load Kessaro library");
}

// Compares for equality, not for a minimum: with 1353 expected, both 1352 and 1354 are refused.
void KessaroDllWrapperLoader::checkBuildNumber(const std::string& function, std::int32_t expected) {
    auto* getBuildNumber = reinterpret_cast<int (*)()>(GetProcAddress(module, exportedSymbol(function).c_str()));
    // A library that does not export the function is accepted unchecked; a build is refused only
    // when it is reported and differs.
    if (!getBuildNumber)
        return;
    const std::int32_t buildNumber = getBuildNumber();
    dbg::startLogLine("KessaroDllWrapperLoader::KessaroDllWrapperLoader buildNumber<") << buildNumber << ">";
    if (buildNumber == expected)
        return;
    dbg::startLogLine("KessaroDllWrapperLoader::KessaroDllWrapperLoader wrong kessaro build number- Expected : <")
        << expected << ">";
    throw std::runtime_error("Wrong version of Kessaro library");
}

void KessaroDllWrapperLoader::resolve(const std::string& decoratedName, const std::string& plainName) {
    const FARPROC function = GetProcAddress(module, exportedSymbol(decoratedName).c_str());
    // The message carries the decorated name as the table spells it, not the C symbol that was
    // looked up, so it can be searched for in the table directly.
    if (!function)
        throw std::runtime_error("Can't find Kessaro function: " + decoratedName);
    // emplace keeps the first address if two decorated names share a plain name, so plain names in
    // a table have to be distinct.
    functions.emplace(plainName, function);
}

// Empties the map before unloading, so no address of an unloaded library stays reachable through
// getFunction. Clearing the handle makes a second call do nothing.
void KessaroDllWrapperLoader::releaseFacadeLibrary() {
    functions.clear();
    if (!module)
        return;
    FreeLibrary(module);
    module = nullptr;
}

} // namespace tvn::kessaro
