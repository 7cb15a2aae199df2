/*
 * Points Internet Explorer's history, cache, favorites and cookies at folders under a secure root
 * by rewriting registry values, and puts the old values back later. The old values wait in the
 * same registry keys under backup names, so they outlive the object that saved them.
 * EnableSecureState redirects and sets secured_; DisableSecureState restores, clears secured_ and
 * deletes the secure root, and the destructor calls it too. The helpers share one CRegistry and
 * work on the key selected last, so SetKey has to come before them.
 */
#include "tessaro/adaptors/browsers/private_browsing.h"

#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/registry.h"
#include "tessaro/toolbox/shell_helpers.h"

#include <functional>
#include <list>

namespace {

constexpr char16_t kSecureFolder[] = u"SB";
constexpr char16_t kHistoryContainerPrefix[] = u"MSHist";
constexpr char16_t kCachePathValue[] = u"CachePath";
constexpr char16_t kBackupCachePathValue[] = u"Backup_CachePath";
constexpr char16_t kBackupPrefix[] = u"Backup_";
constexpr char16_t kTypedUrlPrefix[] = u"url";
constexpr char16_t kTypedUrlBackupPrefix[] = u"backup_url";

// value is the name of the registry value and folderOnDrive the folder name under the secure root;
// they differ for the cache. defaultPath is written on restore when no backup is found.
struct ShellFolder {
    const char16_t* value;
    const char16_t* folderOnDrive;
    const char16_t* defaultPath;
};

// In the order they are redirected and restored.
constexpr ShellFolder kShellFolders[] = {
    {u"History", u"History", u"%USERPROFILE%\\Local Settings\\History"},
    {u"Cache", u"Temporary Internet Files", u"%USERPROFILE%\\Local Settings\\Temporary Internet Files"},
    {u"Favorites", u"Favorites", u"%USERPROFILE%\\Favorites"},
    {u"Cookies", u"Cookies", u"%USERPROFILE%\\Cookies"},
};

std::u16string Numbered(const std::u16string& prefix, int number) {
    std::u16string digits;
    IntToWString(number, digits);
    return prefix + digits;
}

std::u16string Raw(CRegistry& registry, const std::u16string& name) {
    return registry.ReadString(name, u"", false);
}

// Saves the current value beside it unless a saved one exists already.
void BackUpOnce(CRegistry& registry, const std::u16string& name, const std::u16string& backupName) {
    // A second enable without a disable in between finds the redirected path in the value. Keeping
    // the first backup saves the user's own path from being overwritten by it.
    if (!Raw(registry, backupName).empty())
        return;
    registry.WriteExpandStringValue(backupName, Raw(registry, name));
}

void CreateFolder(std::u16string path) {
    CreatePathW(path);
}

} // namespace

// Folder names are appended straight to the root, so secureRoot has to end in a backslash.
CLocalInternetExplorerBrowser::CLocalInternetExplorerBrowser(std::u16string secureRoot)
    : secureRoot_(std::move(secureRoot)) {}

CLocalInternetExplorerBrowser::~CLocalInternetExplorerBrowser() {
    CLocalInternetExplorerBrowser::DisableSecureState();
}

void CLocalInternetExplorerBrowser::LaunchBrowser(const std::u16string& url) {
    OpenAddressWith(u"IEXPLORE.EXE", url);
}

bool CLocalInternetExplorerBrowser::IsRunning() {
    return GetProcessCount(u"iexplore.exe") > 0;
}

std::u16string CLocalInternetExplorerBrowser::GetFavoritesPath() {
    return GetSecureFolderPath(u"Favorites");
}

std::u16string CLocalInternetExplorerBrowser::GetSecureFolderPath(const std::u16string& folder) const {
    return secureRoot_ + folder;
}

std::u16string CLocalInternetExplorerBrowser::GetHistoryContainerPath(const std::u16string& container) const {
    return secureRoot_ + u"History" + u"\\History.IE5\\" + container;
}

void CLocalInternetExplorerBrowser::SetTempPath(const std::u16string& path) {
    std::u16string root = path;
    if (root.empty() || root.back() != u'\\')
        root += u'\\';
    root += kSecureFolder;
    root += u'\\';
    // The search resumes at the same index after an erase, so three backslashes in a row also
    // shrink to one. The path "C:\Temp\" ends up as the root "C:\Temp\SB\".
    for (std::size_t doubled = root.find(u"\\\\"); doubled != std::u16string::npos; doubled = root.find(u"\\\\", doubled))
        root.erase(doubled, 1);
    secureRoot_ = root;
}

// Moves numbered values up to the first gap: with 1, 2 and 4 present, 1 and 2 move and 4 stays.
// Each copy is written before its source is deleted.
void CLocalInternetExplorerBrowser::MoveTypedUrls(CRegistry& registry, const std::u16string& from,
                                                  const std::u16string& to) {
    for (int number = 1;; ++number) {
        const std::u16string text = Raw(registry, Numbered(from, number));
        if (text.empty())
            return;
        registry.WriteStringValue(Numbered(to, number), text);
        registry.DeleteValue(Numbered(from, number));
    }
}

void CLocalInternetExplorerBrowser::ClearTypedUrls(CRegistry& registry) {
    for (int number = 1;; ++number) {
        const std::u16string name = Numbered(kTypedUrlPrefix, number);
        if (Raw(registry, name).empty())
            return;
        registry.DeleteValue(name);
    }
}

namespace {

// Calls visit with the registry on each history container key that opens.
void ForEachHistoryContainer(CRegistry& registry, const std::function<void(const std::u16string&)>& visit) {
    // The names are collected first, because SetKey in the loop moves the registry to another key.
    // Callers must select their next key anew afterwards.
    std::list<std::u16string> names;
    registry.GetKeyNames(names);
    for (const std::u16string& name : names) {
        if (name.rfind(kHistoryContainerPrefix, 0) != 0)
            continue;
        if (registry.SetKey(kExtensibleCacheKey + name + u"\\", false))
            visit(name);
    }
}

} // namespace

void CLocalInternetExplorerBrowser::RedirectHistoryContainers(CRegistry& registry) {
    ForEachHistoryContainer(registry, [&](const std::u16string& name) {
        // The backup has to come before the write below, which replaces the path it saves.
        BackUpOnce(registry, kCachePathValue, kBackupCachePathValue);
        std::u16string container = GetHistoryContainerPath(name);
        registry.WriteExpandStringValue(kCachePathValue, container);
        CreateFolder(container);
    });
}

// A container without a saved path (one the browser made while secured) keeps
// its path: it never gets an empty one.
void CLocalInternetExplorerBrowser::RestoreHistoryContainers(CRegistry& registry) {
    ForEachHistoryContainer(registry, [&](const std::u16string&) {
        const std::u16string saved = Raw(registry, kBackupCachePathValue);
        if (saved.empty())
            return;
        registry.WriteExpandStringValue(kCachePathValue, saved);
        registry.DeleteValue(kBackupCachePathValue);
    });
}

int CLocalInternetExplorerBrowser::EnableSecureState() {
    if (secured_)
        return CodeBrowserAlreadyInState;
    // The folders are created before a registry value points at them.
    for (const char16_t* folder : {u"Cookies", u"Favorites", u"History", u"Temporary Internet Files"})
        CreateFolder(GetSecureFolderPath(folder));

    CRegistry registry;
    if (!registry.SetKey(kExtensibleCacheKey, false))
        return CodeRegistryFailed;
    RedirectHistoryContainers(registry);

    // A typed-address key that does not open is reported at the end but does not stop the
    // redirection.
    int result = 0;
    if (!registry.SetKey(kTypedUrlsKey, false)) {
        result = CodeRegistryFailed;
    } else if (Raw(registry, Numbered(kTypedUrlBackupPrefix, 1)).empty()) {
        // Saved addresses left by an enable without disable stay where they
        // are: moving the current ones would overwrite them.
        MoveTypedUrls(registry, kTypedUrlPrefix, kTypedUrlBackupPrefix);
    }

    if (!registry.SetKey(kUserShellFoldersKey, false))
        return CodeRegistryFailed;
    for (const ShellFolder& folder : kShellFolders) {
        BackUpOnce(registry, folder.value, kBackupPrefix + std::u16string(folder.value));
        registry.WriteExpandStringValue(folder.value, GetSecureFolderPath(folder.folderOnDrive));
    }
    secured_ = true;
    return result;
}

int CLocalInternetExplorerBrowser::DisableSecureState() {
    if (!secured_)
        return CodeBrowserAlreadyInState;
    int result = 0;
    CRegistry registry;
    if (!registry.SetKey(kTypedUrlsKey, false)) {
        result = CodeRegistryFailed;
    } else {
        // The addresses typed while secured go first. With five of them and two saved ones, the
        // move alone would overwrite 1 and 2 and leave 3 to 5 behind.
        ClearTypedUrls(registry);
        MoveTypedUrls(registry, kTypedUrlBackupPrefix, kTypedUrlPrefix);
    }
    if (!registry.SetKey(kExtensibleCacheKey, false))
        result = CodeRegistryFailed;
    else
        RestoreHistoryContainers(registry);

    if (!registry.SetKey(kUserShellFoldersKey, false))
        return CodeRegistryFailed;
    for (const ShellFolder& folder : kShellFolders) {
        const std::u16string backupName = kBackupPrefix + std::u16string(folder.value);
        std::u16string saved = Raw(registry, backupName);
        // Without a backup the usual location is written, so the value does not go on pointing
        // into the secure root.
        if (saved.empty())
            saved = folder.defaultPath;
        registry.WriteExpandStringValue(folder.value, saved);
        registry.DeleteValue(backupName);
    }
    secured_ = false;
    // Cleaning comes last, once the shell folder values have been rewritten and no longer lead
    // into the folders it deletes.
    Clean();
    return result;
}

int CLocalInternetExplorerBrowser::Clean() {
    // With no root set there is nothing to delete, and DeletePath is not called with an empty
    // path.
    if (!secureRoot_.empty())
        DeletePath(secureRoot_);
    return 0;
}
