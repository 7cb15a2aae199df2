/*
 * Opens stored items outside the program and holds small helpers for names, free space, the title,
 * the system icons and the folder choice. OpenItemCopy looks an item up in the requested source
 * and either sends a favourite's link to the browser or writes the file's data to disk and hands
 * that copy to the shell. Messages go to the registered sink and are dropped when there is none.
 * The title is one static string that SetApplicationTitle fills and GetApplicationTitle returns,
 * so it is empty until the first is called.
 */
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/copy_commands.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/format.h"
#include "platform/win32/system_info.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/folder_picker.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/super_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "tessaro/toolbox/shown_path.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/toolbox/using_get_file_info_methods.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

constexpr int KindAttachment = 16;
constexpr int KindFavourite = 1024;
// 1048576 bytes. The comparison is strict, so a file of exactly this size is opened without the
// wait window.
constexpr std::uint64_t PleaseWaitAbove = 0x100000;
// Counted in UTF-16 units, while the next limit counts UTF-8 bytes. Both are needed: 200 units can
// take up to 600 bytes.
constexpr std::size_t CopyNameLimit = 200;
constexpr std::size_t NameBytesLimit = 255;

std::u16string& Title() {
    // Built on first use, so code running during static initialisation can ask for it in any
    // order.
    static std::u16string title;
    return title;
}

void Show(int messageId, const std::u16string& codeText = {}) {
    if (IUserWarnings* warnings = RegisteredUserWarnings())
        warnings->ShowMessage(GetLocalizedString(messageId), codeText, 0, 0, 0);
}

// The profile's temporary folder, or the one beside the own store (two levels above
// its file: the profile folder, then "Temp").
std::u16string CopyFolder(const OpenItemRequest& request) {
    // A source of another type falls through to the current profile's folder, even if the request
    // asks for the store's.
    if (request.besideStore) {
        if (auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(request.source)) {
            std::u16string file;
            store->GetFilePath(file);
            // For a store at /p/Store/a.db the two steps give /p, and the copy goes to /p/Temp.
            const std::filesystem::path profile = platform::ToLinuxPath(file).parent_path().parent_path();
            return platform::ToWindowsPath(profile / "Temp");
        }
    }
    tvnSync::IProfile* profile = nullptr;
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager && manager->GetCurrentProfile(profile) == 0 && profile)
        return profile->GetTempPath();
    // An empty path means no folder is known; OpenItemCopy then writes nothing.
    return {};
}

} // namespace

// Returns 0 when there is no application or the drive cannot be queried, which callers see as a
// full drive.
std::uint64_t copy_commands::FreeBytesOfDataDrive() {
    IApplication* application = GetApplication();
    if (!application)
        return 0;
    // The drive of the data folder, which may not exist yet: its nearest existing folder.
    std::filesystem::path folder = platform::ToLinuxPath(application->GetDataPath());
    std::error_code error;
    // Climbs one level at a time: with only /a existing, /a/b/c becomes /a/b and then /a. The root
    // is its own parent, and that comparison keeps the loop from running forever there.
    while (!folder.empty() && !std::filesystem::exists(folder, error) && folder != folder.parent_path())
        folder = folder.parent_path();
    const auto space = std::filesystem::space(folder, error);
    // On failure space() fills its fields with the largest value, so without this test an error
    // would look like endless room.
    return error ? 0 : space.available;
}

// Turns a stored name into a single file name, with no separators that could lead to another
// folder. Cutting is done at the front so that the extension survives. Removing the first half of
// a surrogate pair leaves the second half in front, which the byte loop then removes too.
std::u16string SafeCopyName(const std::u16string& name) {
    std::u16string safe = name;
    for (char16_t& c : safe) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'<' || c == u'>'
            || c == u'|' || c == u'"' || c < 0x20)
            c = u'_';
    }
    if (safe.size() > CopyNameLimit)
        safe = safe.substr(safe.size() - CopyNameLimit);
    // The file system counts bytes: the front goes until the name fits, whole characters only.
    while (!safe.empty()
           && ((safe.front() >= 0xDC00 && safe.front() <= 0xDFFF) || platform::Utf16ToUtf8(safe).size() > NameBytesLimit))
        safe.erase(0, 1);
    // Windows does not accept a name ending in a dot or space. One replacement is enough, since
    // the underscore ends the loop: "name. " becomes "name._". The byte length stays the same, so
    // the limit above still holds.
    while (!safe.empty() && (safe.back() == u'.' || safe.back() == u' '))
        safe.back() = u'_';
    // Reached by an empty name, or by one made up entirely of unpaired low surrogates.
    if (safe.empty())
        safe = u"_";
    return safe;
}

// Returns a status, not a position or a truth value: 0 means the id is in the list.
int findItem(const std::list<tvnItem::CSuperItem>& items, const std::u16string& id) {
    TraceWrite(40, u"findItem() IN");
    for (const tvnItem::CSuperItem& item : items) {
        if (tvnItem::CPyxItem::CompareID(item.GetId(), id))
            return 0;
    }
    TraceWrite(40, u"findItem() OUT");
    return tvnDB::kSearchNotFound;
}

const std::u16string& GetApplicationTitle() {
    return Title();
}

void ActionManager::SetApplicationTitle(int) {
    IBrandingDealer* branding = GetBrandingDealer();
    // Gives "product - version"; without a branding dealer the text starts at " - ".
    Title() = (branding ? branding->GetProductName() : std::u16string()) + u" - " + std::u16string(ProgramVersionText());
}

void ActionManager::InitializeTitleAndImages() {
    SetApplicationTitle(1);
    // The title is already set at this point, so older systems go without the icons but not
    // without a title.
    if (platform::CurrentWindowsVersion().major < 5)
        return;
    // The list belongs to the system. Detaching lets go of a handle held from an earlier call
    // without destroying it, which makes a second initialisation harmless.
    cImageList.Detach();
    cImageList.Attach(CUsingGetFileInfoMethods().GetSystemImageList(true));
}

void ActionManager::ReleaseSystemImageList() {
    if (platform::CurrentWindowsVersion().major > 4)
        cImageList.Detach();
}

// Returns 0 also when a message was shown in place of a file, or when the user cancelled. A caller
// learns whether a copy exists from request.copyPath, which is set after a successful write.
int ActionManager::OpenItemCopy(OpenItemRequest& request) {
    if (!request.source)
        return tvnDB::kSearchNotFound;
    tvnItem::CSuperItem item(request.kind);
    item.SetcId(request.id);
    // An attachment is looked up with its parent's id as well as its own.
    if (request.kind == KindAttachment)
        item.SetcIdParent(request.parentId);
    int state = 0;
    if (request.source->SearchItem(request.id, &item, &state, 1) != 0 || state != tvnDB::kSearchFound)
        return tvnDB::kSearchNotFound;
    if (request.kind == KindFavourite) {
        if (auto* favourite = dynamic_cast<tvnItem::CBookMarkItem*>(item.GetItem()))
            CDefaultBrowser::LaunchBrowser(favourite->GetcWebLink());
        return 0;
    }
    auto* file = dynamic_cast<tvnItem::CAttachedItem*>(item.GetItem());
    if (!file)
        return tvnDB::kSearchNotFound;
    const std::uint64_t size = file->GetcSize();
    const std::string& data = file->GetcData();
    if (data.empty()) {
        Show(305);
        return 0;
    }
    // The data field can hold a marker word in place of content. The user is told why, and nothing
    // is written.
    if (data == "Unavailable") {
        Show(9);
        return 0;
    }
    if (data == "TooBig") {
        Show(16);
        return 0;
    }
    IWindowsManager* windows = RegisteredWindowsManager();
    // The flag includes the null check, so the later calls through windows under this flag need
    // none of their own.
    const bool pleaseWait = size > PleaseWaitAbove && windows;
    if (pleaseWait)
        windows->ShowPleaseWait(788);
    const std::u16string name = SafeCopyName(file->GetcName());
    std::u16string target;
    // An exact fit is enough here. With no room, the user picks a place instead, the name serving
    // as the suggestion; a cancelled dialog clears the target.
    if (copy_commands::FreeBytesOfDataDrive() >= size) {
        const std::u16string folder = CopyFolder(request);
        if (!folder.empty())
            target = folder + u"\\" + name;
    } else {
        Show(1301, GetApplicationTitle());
        target = name;
        if (!windows || !windows->AskSaveFilePath(target))
            target.clear();
    }
    int result = 0;
    if (!target.empty()) {
        result = SaveFileAs(data, target, 1);
        // The wait window goes before the error box appears. On success it stays up until the
        // shell has been called, and the check of result further down keeps it from being hidden
        // twice.
        if (result != 0) {
            if (pleaseWait)
                windows->HidePleaseWait();
            Show(808, name);
        } else {
            // A copy to look at, not a program to run: never executable.
            chmod(platform::ToLinuxPath(target).c_str(), 0600);
            request.copyPath = target;
            ShellOpenOrExplore(target);
        }
    }
    if (pleaseWait && result == 0)
        windows->HidePleaseWait();
    return result;
}

int ActionManager::RemoveFile(const std::u16string& path) {
    std::error_code error;
    // remove() returns false without an error for a file that does not exist, so a missing file is
    // reported like one that could not be deleted.
    if (std::filesystem::remove(platform::ToLinuxPath(path), error) && !error)
        return 0;
    if (IUserWarnings* warnings = RegisteredUserWarnings())
        warnings->ShowMessage(ShownPath(path) + u"\r\n " + GetLocalizedString(146), platform::Format(u"0x000%x", 0x10056), 0,
                              0, 0);
    return 1;
}

bool ActionManager::HasItemWithWebLink(const std::list<tvnItem::CSuperItem>& items, const std::u16string& link) {
    for (const tvnItem::CSuperItem& item : items) {
        auto* favourite = dynamic_cast<const tvnItem::CBookMarkItem*>(item.GetItem());
        // The links are compared exactly, so a difference in case or a trailing slash makes them
        // different. Items of other kinds give a null cast and are passed over.
        if (favourite && favourite->GetcWebLink() == link)
            return true;
    }
    return false;
}

namespace {

// The system browser is the desktop's opener, which also starts local programs and
// opens local files: a favourite from another PC's store gets it only for the web.
bool IsWebAddress(const std::u16string& address) {
    const std::u16string lower = ToLower(address.substr(0, 8));
    return lower.rfind(u"http://", 0) == 0 || lower.rfind(u"https://", 0) == 0;
}

} // namespace

void ActionManager::OpenFavourite(const std::u16string& id) {
    tvnItem::CSuperItem item(KindFavourite);
    int state = 0;
    if (cCurrentDB && cCurrentDB->SearchItem(id, &item, &state, 1) == 0 && state == tvnDB::kSearchFound) {
        auto* favourite = dynamic_cast<tvnItem::CBookMarkItem*>(item.GetItem());
        if (favourite && IsWebAddress(favourite->GetcWebLink()))
            CDefaultBrowser::LaunchSystemBrowser(favourite->GetcWebLink());
        // A favourite that was found ends here even when its address is not for the web; the
        // message below is for one that was not found or for no current store.
        return;
    }
    Show(562);
}

bool ActionManager::BrowseForFolder(std::u16string& result, const std::u16string& title, HWND parent,
                                    int, const char16_t* initialFolder) {
    IFolderPicker* picker = RegisteredFolderPicker();
    if (picker == nullptr)
        return false;
    // The picker writes to a local, so whatever it leaves there on a cancel never reaches the
    // caller's result.
    std::u16string chosen;
    if (!picker->PickFolder(chosen, title, parent, initialFolder ? initialFolder : u""))
        return false;
    result = std::move(chosen);
    return true;
}

