#pragma once

// What the user may choose in the sync options. Every set of sync options embeds a file,
// an e-mail and a desktop policy. The rule lists start empty and nothing fills them, so
// every query answers its default; the desktop policy also holds three chosen values (the
// bookmark browser, wallpaper sync and automatic secure browsing) that the option file keeps.

#include "tessaro/items/folder.h"

#include <list>
#include <string>

namespace tvnSync {

inline constexpr int BrowserNone = 10;
inline constexpr int BrowserInternetExplorer = 11;
inline constexpr int BrowserFirefox = 12;

class CLogs {
public:
    virtual ~CLogs() = default;
    virtual bool IsEqual(const CLogs& other) const;

    bool cSwitch1 = false;
    bool cSwitch2 = false;
    bool cSwitch3 = false;
};

class CLogging : public CLogs {
public:
    // Compares the base's three switches and the first six own ones.
    bool IsEqual(const CLogs& other) const override;

    bool cSwitch4 = false;
    bool cSwitch5 = false;
    bool cSwitch6 = false;
    bool cSwitch7 = false;
    bool cSwitch8 = false;
    bool cSwitch9 = false;
    bool cSwitch10 = false;
};

// A folder rule. The path may hold %VARIABLE% references, expanded when compared.
class CConfigurableFolder {
public:
    virtual ~CConfigurableFolder() = default;
    virtual bool IsEqual(const CConfigurableFolder& other) const;
    // The path with its environment references expanded (at most 1024 characters); a
    // reference that does not expand stays as written.
    std::u16string ExpandedPath() const;

    std::u16string cPath;
    bool cCanSync = false;
    bool cShouldSync = true;
    bool cThirdSwitch = false;
    tvnItem::CFolder cFolder;
};

struct FileCategoryRule {
    int cUnused = 0;
    bool cSelected = true;
    bool cAllowed = true;
    int cCategory = 0;
    bool operator==(const FileCategoryRule&) const = default;
};

struct EmailKindRule {
    bool cShouldSync = true;
    bool cCanSync = true;
    int cKind = 0;
    bool operator==(const EmailKindRule&) const = default;
};

using FolderRuleList = std::list<CConfigurableFolder>;

class CFilePolicyGroup {
public:
    virtual ~CFilePolicyGroup() = default;
    virtual bool IsEqual(const CFilePolicyGroup& other) const;
    bool IsCategoryAllowed(int category) const;
    bool IsCategorySelected(int category) const;

    FolderRuleList cFolderRules;
    std::list<FileCategoryRule> cCategoryRules;
};

class CFilePolicy {
public:
    virtual ~CFilePolicy() = default;
    virtual bool IsEqual(const CFilePolicy& other) const;

    bool IsEnabled() const { return cEnabled; }
    void SetEnabled(bool value) { cEnabled = value; }
    CFilePolicyGroup& GetPolicyGroup() { return cGroup; }
    const CFilePolicyGroup& GetPolicyGroup() const { return cGroup; }
    void SetPolicyGroup(const CFilePolicyGroup& group) { cGroup = group; }

    bool cEnabled = true;
    CLogging cLogging;
    CFilePolicyGroup cGroup;
};

class CEmailPolicy {
public:
    virtual ~CEmailPolicy() = default;
    // Only the two rule lists count.
    virtual bool IsEqual(const CEmailPolicy& other) const;

    bool IsEnabled() const { return cEnabled; }
    void SetEnabled(bool value) { cEnabled = value; }
    bool IsOutlookAllowed() const { return cOutlookAllowed; }
    void SetOutlookAllowed(bool value) { cOutlookAllowed = value; }
    bool IsOutlookExpressAllowed() const { return cOutlookExpressAllowed; }
    void SetOutlookExpressAllowed(bool value) { cOutlookExpressAllowed = value; }
    bool IsWindowsMailAllowed() const { return cWindowsMailAllowed; }
    void SetWindowsMailAllowed(bool value) { cWindowsMailAllowed = value; }
    bool CanSyncKind(int kind) const;
    bool ShouldSyncKind(int kind) const;

    bool cEnabled = true;
    bool cOutlookAllowed = true;
    bool cOutlookExpressAllowed = true;
    bool cWindowsMailAllowed = true;
    CLogging cLogging;
    FolderRuleList cFolderRules;
    std::list<EmailKindRule> cKindRules;
};

class CDesktopPolicy {
public:
    virtual ~CDesktopPolicy() = default;
    virtual bool IsEqual(const CDesktopPolicy& other) const;

    bool IsEnabled() const { return cEnabled; }
    void SetEnabled(bool value) { cEnabled = value; }
    int GetBookmarkBrowser() const { return cBookmarkBrowser; }
    void SetBookmarkBrowser(int browser) { cBookmarkBrowser = browser; }
    bool GetBookmarkSyncOn() const { return cBookmarkSyncOn; }
    void SetBookmarkSyncOn(bool value) { cBookmarkSyncOn = value; }
    bool GetApplyAutoSecureBrowsing() const { return cApplyAutoSecureBrowsing; }
    void SetApplyAutoSecureBrowsing(bool value) { cApplyAutoSecureBrowsing = value; }
    bool GetSyncWallpaper() const { return cSyncWallpaper; }
    void SetSyncWallpaper(bool value) { cSyncWallpaper = value; }
    bool IsBookmarkSyncAllowed() const { return cBookmarkChoiceAllowed; }
    bool IsApplyFavoritesAllowed() const { return cFavoritesOnVisitingPcAllowed; }
    bool IsWallpaperSyncAllowed() const { return cWallpaperChoiceAllowed; }

    bool cEnabled = true;
    CLogging cLogging;
    int cBookmarkBrowser = BrowserInternetExplorer;
    bool cBookmarkSyncOn = true;
    bool cApplyAutoSecureBrowsing = true;
    bool cSyncWallpaper = true;
    bool cBookmarkChoiceAllowed = true;
    bool cFavoritesOnVisitingPcAllowed = true;
    bool cWallpaperChoiceAllowed = true;
};

} // namespace tvnSync
