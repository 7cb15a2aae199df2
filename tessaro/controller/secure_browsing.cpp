/*
 * Switches the system browser into and out of its secure state, and sets the interface language
 * and skin after checking the PC's fonts. AutoSecureBrowsing decides from the profile whether to
 * switch and calls EnableSecureBrowsing, which can export the favourites inside a store
 * transaction. CheckLanguagePack stands apart from these: it asks the user when fonts are missing,
 * then applies the language and the skin.
 */
#include "tessaro/controller/secure_browsing.h"
#include "tessaro/controller/controller_common.h"

#include "tessaro/controller/action_manager.h"

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "platform/win32/system_info.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/tolvane_font.h"
#include "tessaro/controller/controller_messages.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/interfaces/controller_dialogs.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"

#include <optional>

namespace {

constexpr int ActivateSecureBrowsingText = 809;
constexpr int EnterFailedText = 1400;
constexpr int ExitFailedText = 1401;
constexpr int CloseToExitText = 1410;
constexpr int RestartToEnterText = 1411;
constexpr int LanguagePackText = 854;
constexpr int English = 1;

// No value means that the installed fonts are used; an empty list is a value and stands for a PC
// without any fonts.
std::optional<std::vector<FontFamily>>& FontFamiliesForTests() {
    static std::optional<std::vector<FontFamily>> families;
    return families;
}

bool IsInternetExplorerRunning() {
    return CDefaultBrowser::IsSystemBrowserRunning() && CDefaultBrowser::GetSystemBrowserType() == kBrowserInternetExplorer;
}

// Whether the PC has a font of the character set.
bool HasFontsOf(const std::vector<FontFamily>& families, int charset) {
    for (const FontFamily& family : families)
        if (family.charset == charset)
            return true;
    return false;
}

// The script group of a language whose fonts the PC lacks; empty when it has them (or
// the language needs none of its own).
std::u16string MissingScriptGroup(int language) {
    const bool special = language == 5 || language == 6 || language == 8 || language == 12 || language == 9 ||
                         language == 10;
    if (!special)
        return {};
    const std::vector<FontFamily> families =
        FontFamiliesForTests() ? *FontFamiliesForTests() : InstalledFontFamilies();
    // A GB2312 font is enough for 5, 8 and 12, while 6 takes a Shift-JIS font as well: with just a
    // Shift-JIS font, 6 gives an empty group and 5 gives asian. The default branch is reached by
    // 10 alone, as languages outside the list have returned above.
    const bool eastAsian = HasFontsOf(families, GB2312_CHARSET);
    switch (language) {
    case 5:
    case 8:
    case 12: return eastAsian ? u"" : u"asian";
    case 6: return eastAsian || HasFontsOf(families, SHIFTJIS_CHARSET) ? u"" : u"asian";
    case 9: return HasFontsOf(families, ARABIC_CHARSET) ? u"" : u"rtl";
    default: return HasFontsOf(families, HEBREW_CHARSET) ? u"" : u"rtl";
    }
}

} // namespace

void SetFontFamiliesForTests(std::optional<std::vector<FontFamily>> families) {
    FontFamiliesForTests() = std::move(families);
}

std::u16string LanguagePackAddress(const std::u16string& scriptGroup) {
    const platform::WindowsVersion version = platform::CurrentWindowsVersion();
    std::u16string windows = u"WindowsXP";
    // Version 5.1 keeps WindowsXP in the query; NT 5.0 gets Windows2000.
    if (version.platformId == VER_PLATFORM_WIN32_NT && !(version.major == 5 && version.minor == 1))
        windows = u"Windows2000";
    return GetSupportHost() + u"/client/language/?os=" + windows + u"&files=" + scriptGroup;
}

void ActionManager::AutoSecureBrowsing(tvnSync::IProfile* profile, bool ask) {
    profile = ProfileOrCurrent(profile);
    if (!profile || !profile->GetSyncOption() || !profile->GetSyncOption()->GetApplyAutoSecureBrowsing())
        return;
    // Only the answer 6 goes on. With ask false there is no question and, since ask is handed on
    // below, no message from EnableSecureBrowsing either.
    if (ask && ShowCatalogueText(ActivateSecureBrowsingText, 4) != 6)
        return;
    CDefaultBrowser::SetTempPath(profile->GetTempPath());
    tvnSync::ISyncOption* options = profile->GetSyncOption();
    EnableSecureBrowsing(options->GetSyncFFBookmark() || options->GetSyncIEBookmark(), ask);
}

int ActionManager::EnableSecureBrowsing(bool withFavourites, bool showMessages) {
    int result = CDefaultBrowser::EnableSecureState();
    if (result == 0) {
        if (withFavourites) {
            const std::u16string favourites = CDefaultBrowser::GetFavoritesPath();
            tvnDB::CDB* store = cCurrentDB;
            // Without a store, or when the transaction does not begin, the export is skipped and
            // the secure state stays on with result 0.
            if (store && store->beginTransaction() == 0) {
                bool stopped = false;
                if (IWindowsManager* windows = RegisteredWindowsManager())
                    windows->ExportFavorites(favourites, false, true, &stopped);
                if (stopped) {
                    // A stopped export takes the secure state back and returns 1, which also
                    // brings up the failure text when messages are on. The transaction is closed
                    // by a commit either way.
                    result = 1;
                    CDefaultBrowser::DisableSecureState();
                }
                store->CommitTransaction();
            }
        }
        if (result == 0 && showMessages && IsInternetExplorerRunning())
            ShowCatalogueText(RestartToEnterText, 0);
    }
    // A browser already in the wanted state gives the caller a non-zero result but the user no
    // message.
    if (result != 0 && result != CodeBrowserAlreadyInState && showMessages)
        ShowCatalogueText(EnterFailedText, 0);
    return result;
}

int ActionManager::DisableSecureBrowsing(bool showMessages) {
    const int result = CDefaultBrowser::DisableSecureState();
    if (showMessages) {
        if (result == 0 && IsInternetExplorerRunning())
            ShowCatalogueText(CloseToExitText, 0);
        else if (result != 0 && result != CodeBrowserAlreadyInState)
            ShowCatalogueText(ExitFailedText, 0);
    }
    return result;
}

int ActionManager::CheckLanguagePack() {
    tvnSync::IProfile* profile = ProfileOrCurrent(nullptr);
    int language = profile ? profile->GetLanguage() : GetLocalization().GetLanguage();
    int result = 0;
    if (const std::u16string group = MissingScriptGroup(language); !group.empty()) {
        std::u16string text = GetLocalizedString(LanguagePackText);
        // The text was fetched before SetLanguage below changes the language. The address replaces
        // the first %s, and the added space keeps it apart from what follows; a text without %s is
        // shown as it is.
        if (const std::size_t slot = text.find(u"%s"); slot != std::u16string::npos)
            text.replace(slot, 2, LanguagePackAddress(group) + u" ");
        IUserWarnings* warnings = RegisteredUserWarnings();
        // With no warnings registered the answer counts as 7, which keeps the language and is
        // carried on as the result; the answer 6 changes the language to English instead.
        const int answer = warnings ? warnings->ShowMessage(text, u"", 4, 0, 0) : 7;
        if (answer == 6)
            language = English;
        else
            result = answer;
    }
    GetLocalization().SetLanguage(language);
    SetKessaroInitialisation(false);
    IBrandingDealer* branding = GetBrandingDealer();
    IControllerDialogs* dialogs = RegisteredControllerDialogs();
    if (branding && dialogs) {
        const int skin = branding->GetSkinId();
        // SetSkin runs only when the skin changes, and its code replaces the result so far; if
        // that code is not 0 the colours are left alone.
        if (dialogs->GetSkin() != skin)
            result = dialogs->SetSkin(skin);
        if (result == 0)
            dialogs->InitializeSkinColours(skin);
    }
    return result;
}
