#pragma once

// Internet Explorer as the system browser, and its secure state: while it is
// on, the browser keeps its cookies, favourites, history and temporary files
// in folders on the drive ("SB" below the profile's temporary folder), and
// the addresses typed before are set aside. Switching it off puts the
// browser's own registry values back and deletes the folders.
//
// Each saved value lives beside the one it saves ("Backup_" + name,
// "backup_url" + number) and is written only while none exists, so the
// user's own paths survive an enable that was never followed by a disable.

#include "tessaro/adaptors/browsers/browser_launch.h"

#include <string>

class CRegistry;

inline constexpr char16_t kExtensibleCacheKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\5.0\\Cache\\Extensible Cache\\";
inline constexpr char16_t kUserShellFoldersKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
inline constexpr char16_t kTypedUrlsKey[] = u"Software\\Microsoft\\Internet Explorer\\TypedURLs";

class CLocalInternetExplorerBrowser : public IBrowser {
public:
    explicit CLocalInternetExplorerBrowser(std::u16string secureRoot);
    // Switches the secure state off: deleting a secured launcher restores the browser.
    ~CLocalInternetExplorerBrowser() override;

    void LaunchBrowser(const std::u16string& url) override;
    // 0, CodeBrowserAlreadyInState or CodeRegistryFailed (a key did not open).
    int EnableSecureState() override;
    int DisableSecureState() override;
    std::u16string GetFavoritesPath() override;
    // The root becomes the path, one separator, "SB", one separator.
    void SetTempPath(const std::u16string& path) override;
    bool IsSecured() override { return secured_; }
    bool IsRunning() override;
    int GetType() override { return kBrowserInternetExplorer; }

    const std::u16string& SecureRoot() const { return secureRoot_; }

    static void MoveTypedUrls(CRegistry& registry, const std::u16string& from, const std::u16string& to);
    static void ClearTypedUrls(CRegistry& registry);
    std::u16string GetHistoryContainerPath(const std::u16string& container) const;
    std::u16string GetSecureFolderPath(const std::u16string& folder) const;

private:
    void RedirectHistoryContainers(CRegistry& registry);
    void RestoreHistoryContainers(CRegistry& registry);
    int Clean();

    std::u16string secureRoot_;
    bool secured_ = false;
};
