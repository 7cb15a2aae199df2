/*
 * Holds two process-wide browser pointers and forwards each static call to one or both of them.
 * GetBrowser fills the slots and ClearBrowsers empties them. In between, links and running checks
 * go to the slot they name, while secure state and favourites are asked of the system browser
 * alone.
 */
#include "tessaro/adaptors/browsers/browser_launch_facade.h"

#include "tessaro/adaptors/browsers/private_browsing.h"

#include <new>

namespace {

IBrowser* browserSlot = nullptr;
IBrowser* systemBrowserSlot = nullptr;

} // namespace

IBrowser* CDefaultBrowser::GetBrowser(const std::u16string& browserPath, const std::u16string& browserParameters) {
    // The old objects must go first, since the assignments below overwrite the only pointers to
    // them.
    ClearBrowsers();
    systemBrowserSlot = new (std::nothrow) CLocalInternetExplorerBrowser(u"");
    if (browserPath.empty())
        browserSlot = systemBrowserSlot;
    else
        browserSlot = new (std::nothrow) CCommandLineBrowser(browserPath, browserParameters);
    // The caller gets a borrowed pointer, valid until the next GetBrowser or ClearBrowsers; it is
    // null if the allocation failed.
    return browserSlot;
}

void CDefaultBrowser::ClearBrowsers() {
    if (systemBrowserSlot == nullptr)
        return;
    systemBrowserSlot->DisableSecureState();
    // A separate browser is deleted here; a shared one is left to the delete of the system slot
    // below.
    if (browserSlot != nullptr && browserSlot != systemBrowserSlot) {
        browserSlot->DisableSecureState();
        delete browserSlot;
    }
    delete systemBrowserSlot;
    browserSlot = nullptr;
    systemBrowserSlot = nullptr;
}

void CDefaultBrowser::LaunchBrowser(const std::u16string& url) {
    if (browserSlot != nullptr)
        browserSlot->LaunchBrowser(url);
}

void CDefaultBrowser::LaunchSystemBrowser(const std::u16string& url) {
    if (systemBrowserSlot != nullptr)
        systemBrowserSlot->LaunchBrowser(url);
}

int CDefaultBrowser::EnableSecureState() {
    return systemBrowserSlot != nullptr ? systemBrowserSlot->EnableSecureState() : 0;
}

int CDefaultBrowser::DisableSecureState() {
    return systemBrowserSlot != nullptr ? systemBrowserSlot->DisableSecureState() : 0;
}

std::u16string CDefaultBrowser::GetFavoritesPath() {
    return systemBrowserSlot != nullptr ? systemBrowserSlot->GetFavoritesPath() : std::u16string();
}

// A shared object simply receives the same path twice.
void CDefaultBrowser::SetTempPath(const std::u16string& path) {
    if (systemBrowserSlot != nullptr)
        systemBrowserSlot->SetTempPath(path);
    if (browserSlot != nullptr)
        browserSlot->SetTempPath(path);
}

bool CDefaultBrowser::IsSecured() {
    return systemBrowserSlot != nullptr && systemBrowserSlot->IsSecured();
}

bool CDefaultBrowser::IsBrowserRunning() {
    return browserSlot != nullptr && browserSlot->IsRunning();
}

bool CDefaultBrowser::IsSystemBrowserRunning() {
    return systemBrowserSlot != nullptr && systemBrowserSlot->IsRunning();
}

// The 0 of an empty slot equals kBrowserCommandLine, so the type alone does not tell whether a
// browser is set.
int CDefaultBrowser::GetBrowserType() {
    return browserSlot != nullptr ? browserSlot->GetType() : 0;
}

int CDefaultBrowser::GetSystemBrowserType() {
    return systemBrowserSlot != nullptr ? systemBrowserSlot->GetType() : 0;
}
