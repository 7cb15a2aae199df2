// The run-time bound set, recorded under its C symbol names. Variants of the library
// built for the loader's tests change the build number or leave functions out.
#include "platform/partner/nubilo_facade.h"

#include "platform/partner/stand_in_engine.h"

using namespace platform::partner;

namespace {

// Only adds const to the strings; the list itself is neither copied nor changed.
std::string Text(char16_t* const* list, int count) {
    return ArgumentText(const_cast<const char16_t* const*>(list), count);
}

} // namespace

extern "C" {

#ifndef NUBILO_FACADE_WITHOUT_BUILD_FUNCTION
// Guarded as a whole, so a library built with NUBILO_FACADE_WITHOUT_BUILD_FUNCTION exports no such
// symbol and a dlsym lookup for it returns null.
int NubiloFacade_GetBuildNumber() {
    Record("NubiloFacade_GetBuildNumber");
#ifdef NUBILO_FACADE_BUILD_NUMBER
    // The build-time number wins over the script, so such a variant reports it whatever the test
    // has scripted. The call is recorded either way.
    return NUBILO_FACADE_BUILD_NUMBER;
#else
    return CurrentScript().buildNumber;
#endif
}
#endif

bool NubiloFacade_InitializeKessaro(bool enableLogging, const char16_t* dataFolder,
                                    const char16_t* third) {
    Record("NubiloFacade_InitializeKessaro",
           {ArgumentText(enableLogging), ArgumentText(dataFolder), ArgumentText(third)});
    // Unlike the linked function this one reports a result, taken from the script; the arguments
    // do not influence it.
    return CurrentScript().initializeResult;
}

void NubiloFacade_StopKessaro(bool flag) {
    Record("NubiloFacade_StopKessaro", {ArgumentText(flag)});
    // The flag is only recorded; both values stop the run in the same way.
    Stop();
}

void NubiloFacade_TearDown() {
    Record("NubiloFacade_TearDown");
    Stop();
    Unsubscribe();
}

void NubiloFacade_SetBaseDomainName(char16_t* domain) {
    Record("NubiloFacade_SetBaseDomainName", {ArgumentText(domain)});
    // Sets the same base domain as the linked set, so a domain given through one serves login
    // checks made through the other. Null becomes empty text.
    SetBaseDomain(domain ? domain : u"");
}

#ifndef NUBILO_FACADE_LACKING_FUNCTIONS
// Left out together with NubiloFacade_FindFile under NUBILO_FACADE_LACKING_FUNCTIONS, so the
// loader can be tried against a library that lacks both. The three names are only recorded.
void NubiloFacade_SetSubdomains(char16_t* first, char16_t* second, char16_t* third) {
    Record("NubiloFacade_SetSubdomains",
           {ArgumentText(first), ArgumentText(second), ArgumentText(third)});
}
#endif

bool NubiloFacade_IsBackupRunning() {
    Record("NubiloFacade_IsBackupRunning");
    return IsRunning();
}

void NubiloFacade_SetCredentials(const char16_t* login, const char16_t* password) {
    Record("NubiloFacade_SetCredentials", {ArgumentText(login), ArgumentText(password)});
    SetLogin(login ? login : u"");
}

void NubiloFacade_SetBackupMode(KessaroNative::BackupMode mode) {
    Record("NubiloFacade_SetBackupMode", {ArgumentText(static_cast<std::int64_t>(mode))});
}

bool NubiloFacade_LaunchKessaro(bool attachToRunningService, bool closeServiceWhenUICloses,
                                char16_t* crawlerPath, bool fourth) {
    Record("NubiloFacade_LaunchKessaro",
           {ArgumentText(attachToRunningService), ArgumentText(closeServiceWhenUICloses),
            ArgumentText(crawlerPath), ArgumentText(fourth)});
    // Here the path matters, unlike the program name in the linked set: a path that holds no
    // program makes the launch fail. Only null falls back to the default name; empty text is
    // passed on as it stands.
    return Launch(crawlerPath ? crawlerPath : u"Strelvin.exe");
}

bool NubiloFacade_NotifyServiceToWriteToPipe() {
    Record("NubiloFacade_NotifyServiceToWriteToPipe");
    return CurrentScript().notifyServiceResult;
}

void NubiloFacade_ApplyConfiguration(bool flag) {
    Record("NubiloFacade_ApplyConfiguration", {ArgumentText(flag)});
}

void NubiloFacade_Resume() {
    Record("NubiloFacade_Resume");
}

// Selector 2 asks for the account's space; the polls of a run use another.
KessaroNative::BoundBackupProgressState NubiloFacade_GetProgressInfo(std::uint32_t selector,
                                                                     bool* available) {
    Record("NubiloFacade_GetProgressInfo", {ArgumentText(static_cast<std::int64_t>(selector)),
                                            available ? "flag" : "null"});
    // Returns before available is touched, so in a poll of the run the flag keeps the caller's
    // value. Such a call moves the script on by one progress step; selector 2 does not.
    if (selector != 2)
        return NextBoundProgress();
    // One copy serves the whole answer, so the flag and both space figures come from the same
    // script even if it is replaced meanwhile.
    const StandInScript script = CurrentScript();
    if (available)
        *available = script.spaceAvailable;
    KessaroNative::BoundBackupProgressState state;
    // Without space the record goes back with its initial values, so callers need the flag to tell
    // that from a real answer.
    if (script.spaceAvailable) {
        state.usedOnlineSpace = script.usedOnlineSpace;
        state.totalOnlineSpace = script.totalOnlineSpace;
    }
    return state;
}

void NubiloFacade_GetBackupProgressStats(std::int64_t* first, std::int64_t* second) {
    Record("NubiloFacade_GetBackupProgressStats");
    // Done goes to the first pointer and remaining to the second. The pair is used up even when
    // both are null.
    const auto [done, remaining] = NextStats();
    if (first)
        *first = done;
    if (second)
        *second = remaining;
}

void NubiloFacade_SetBackupFolders(char16_t** folders, int count) {
    Record("NubiloFacade_SetBackupFolders", {Text(folders, count)});
}

void NubiloFacade_SetBackupFoldersToExclude(char16_t** folders, int count) {
    Record("NubiloFacade_SetBackupFoldersToExclude", {Text(folders, count)});
}

void NubiloFacade_SetExtensionToBackupFilter(char16_t** extensions, int count) {
    Record("NubiloFacade_SetExtensionToBackupFilter", {Text(extensions, count)});
}

void NubiloFacade_SetProfileName(const char16_t* profileName) {
    Record("NubiloFacade_SetProfileName", {ArgumentText(profileName)});
}

KessaroNative::Facade::CheckLogin* NubiloFacade_CreateCheckLogin() {
    Record("NubiloFacade_CreateCheckLogin");
    return NewLoginCheck();
}

#ifndef NUBILO_FACADE_LACKING_FUNCTIONS
// The partner's own answer is not what callers read: they read the record's flag.
bool NubiloFacade_FindFile(const char16_t* fileName, KessaroNative::CrawlerFileInfo* info) {
    Record("NubiloFacade_FindFile", {ArgumentText(fileName)});
    const bool found = CurrentScript().fileFound;
    if (info) {
        // The path is filled in whether or not the file counts as found, and a null name gives
        // empty text.
        CopyToBuffer(fileName ? fileName : u"", info->path, 1040);
        info->found = found;
    }
    return true;
}
#endif

void NubiloFacade_SubscribeToLogMessages(KessaroNative::LogNotification* subscriber) {
    Record("NubiloFacade_SubscribeToLogMessages", {ArgumentText(static_cast<const void*>(subscriber))});
    Subscribe(subscriber);
}

void NubiloFacade_UnSubscribeToLogMessages(KessaroNative::LogNotification* subscriber) {
    Record("NubiloFacade_UnSubscribeToLogMessages",
           {ArgumentText(static_cast<const void*>(subscriber))});
    Unsubscribe();
}

void NubiloFacade_SubscribeToStatusChanges(KessaroNative::BoundStatusNotification* subscriber) {
    Record("NubiloFacade_SubscribeToStatusChanges",
           {ArgumentText(static_cast<const void*>(subscriber))});
}

void NubiloFacade_UnSubscribeToStatusChanges(KessaroNative::BoundStatusNotification* subscriber) {
    Record("NubiloFacade_UnSubscribeToStatusChanges",
           {ArgumentText(static_cast<const void*>(subscriber))});
}

void NubiloFacade_GetPurchasePageURL(char16_t* buffer, int capacity) {
    Record("NubiloFacade_GetPurchasePageURL", {ArgumentText(static_cast<std::int64_t>(capacity))});
    CopyToBuffer(PageAddress("purchase"), buffer, capacity);
}

void NubiloFacade_SetUserLanguage(const char16_t* language) {
    Record("NubiloFacade_SetUserLanguage", {ArgumentText(language)});
    SetLanguage(language ? language : u"");
}

bool NubiloFacade_RestartBackup(bool flag) {
    Record("NubiloFacade_RestartBackup", {ArgumentText(flag)});
    return CurrentScript().restartBackupResult;
}

void NubiloFacade_SetSizeExcludeFilter(std::int64_t bytes) {
    Record("NubiloFacade_SetSizeExcludeFilter", {ArgumentText(bytes)});
}

bool NubiloFacade_RestartDiskCrawling() {
    Record("NubiloFacade_RestartDiskCrawling");
    return CurrentScript().restartDiskCrawlingResult;
}

bool NubiloFacade_GetSearchPageURL(char16_t* buffer, int capacity) {
    Record("NubiloFacade_GetSearchPageURL", {ArgumentText(static_cast<std::int64_t>(capacity))});
    // Fetched once, so the buffer and the result speak of the same address. The result looks at
    // the full address, not the copy: with capacity 6 the buffer holds "https" and the answer is
    // still true.
    const std::u16string address = PageAddress("search");
    CopyToBuffer(address, buffer, capacity);
    return !address.empty();
}

} // extern "C"
