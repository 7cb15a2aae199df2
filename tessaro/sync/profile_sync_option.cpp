/*
 * Carries sync options between the object, its option file and the store, and works out whether
 * this PC is the source PC. On/off options go through tables pairing a key with its getter and
 * setter; numbers and text are handled one by one in WriteKeys and ReadKeys. LoadOptions reads the
 * keys, adds the folders marked in the store and copies the result to the saved copy, which
 * SaveModifications later hands to the rules as the state before the change. The source-PC part
 * compares an id and names in the option file with the flag file and the running PC.
 */
#include "tessaro/sync/profile_sync_option.h"

#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/sync/computer_flag_file.h"
#include "tessaro/toolbox/conversions.h"

#include <cstdio>
#include <ctime>

namespace tvnSync {

using tvnItem::CFolder;

namespace {

using BoolGetter = bool (ISyncOption::*)() const;
using BoolSetter = void (ISyncOption::*)(bool);

// One row serves both directions, so writing and reading cannot drift apart in the key's spelling.
struct SwitchKey {
    const char16_t* tag;
    BoolGetter get;
    BoolSetter set; // null: written, never read back
};

// In writing order.
const SwitchKey kFirstSwitches[] = {
    {u"SYNC_CALENDAR", &ISyncOption::GetSyncCalendar, &ISyncOption::SetSyncCalendar},
    {u"SYNC_MAIL", &ISyncOption::GetSyncMail, &ISyncOption::SetSyncMail},
    {u"SYNC_POST", &ISyncOption::GetSyncPost, &ISyncOption::SetSyncPost},
    {u"SYNC_CONTACT", &ISyncOption::GetSyncContact, &ISyncOption::SetSyncContact},
    {u"SYNC_TASK", &ISyncOption::GetSyncTask, &ISyncOption::SetSyncTask},
    {u"SYNC_NOTES", &ISyncOption::GetSyncNotes, &ISyncOption::SetSyncNotes},
    {u"SYNC_ATTACHED", &ISyncOption::GetSyncAttached, &ISyncOption::SetSyncAttached},
    {u"SYNC_IE_BOOKMARK", &ISyncOption::GetSyncIEBookmark, &ISyncOption::SetSyncIEBookmark},
    {u"SYNC_FF_BOOKMARK", &ISyncOption::GetSyncFFBookmark, &ISyncOption::SetSyncFFBookmark},
    {u"SYNC_FILE", &ISyncOption::GetSyncFile, &ISyncOption::SetSyncFile},
    {u"SYNC_DLIST", &ISyncOption::GetSyncDList, &ISyncOption::SetSyncDList},
    {u"SYNC_WALLPAPER", &ISyncOption::GetSyncWallpaper, &ISyncOption::SetSyncWallpaper},
    {u"SYNC_AUTO", &ISyncOption::GetSyncAuto, &ISyncOption::SetSyncAuto},
    // Written for older readers; the switch itself is not kept between runs.
    {u"SYNC_SMS", &ISyncOption::GetSyncSMS, nullptr},
    {u"APPLY_AUTO_SECUREBROWSING", &ISyncOption::GetApplyAutoSecureBrowsing,
     &ISyncOption::SetApplyAutoSecureBrowsing},
};

// WriteKeys picks these rows by index, because each switch is written right after its number,
// while ReadKeys walks the whole table. Moving or inserting a row means adjusting the indexes
// there.
const SwitchKey kFilterSwitches[] = {
    {u"USE_MAIL_SIZE_FILTER", &ISyncOption::GetUseMailSizeFilter,
     &ISyncOption::SetUseMailSizeFilter},
    {u"USE_MAIL_AGE_FILTER", &ISyncOption::GetUseMailAgeFilter, &ISyncOption::SetUseMailAgeFilter},
    {u"USE_CALENDAR_AGE_FILTER", &ISyncOption::GetUseCalendarAgeFilter,
     &ISyncOption::SetUseCalendarAgeFilter},
};

const SwitchKey kFileSwitches[] = {
    {u"SYNC_ALLFILES", &ISyncOption::GetSyncAllFiles, &ISyncOption::SetSyncAllFiles},
    {u"SYNC_DOC", &ISyncOption::GetSyncDoc, &ISyncOption::SetSyncDoc},
    {u"SYNC_XLS", &ISyncOption::GetSyncXls, &ISyncOption::SetSyncXls},
    {u"SYNC_PPT", &ISyncOption::GetSyncPpt, &ISyncOption::SetSyncPpt},
    {u"SYNC_PICTURES", &ISyncOption::GetSyncPictures, &ISyncOption::SetSyncPictures},
    {u"SYNC_ARCHIVES", &ISyncOption::GetSyncArchives, &ISyncOption::SetSyncArchives},
    {u"SYNC_MUSIC", &ISyncOption::GetSyncMusic, &ISyncOption::SetSyncMusic},
    {u"SYNC_VIDEO", &ISyncOption::GetSyncVideo, &ISyncOption::SetSyncVideo},
};

const SwitchKey kLastSwitches[] = {
    {u"USE_SKYPE", &ISyncOption::GetUseSkype, &ISyncOption::SetUseSkype},
    {u"USE_COREL", &ISyncOption::GetUseCorel, &ISyncOption::SetUseCorel},
};

// These keys share the option file but are not part of WriteKeys, so saving the options leaves the
// source PC record alone.
constexpr const char16_t* kSourceComputerName = u"SOURCE_COMPUTERNAME";
constexpr const char16_t* kSourceUserName = u"SOURCE_USERNAME";
constexpr const char16_t* kSourceComputerId = u"SOURCE_COMPUTERID";

// The array is taken by reference so that its length is deduced and a table can grow without a
// count to maintain. Switches are stored as the numbers 0 and 1, so mail switched on becomes the
// record 2;SYNC_MAIL;1;.
template <std::size_t N>
void WriteSwitches(IOptionTolvane& file, const ISyncOption& option, const SwitchKey (&keys)[N]) {
    for (const SwitchKey& key : keys)
        file.SetOption(key.tag, std::int32_t{(option.*key.get)() ? 1 : 0});
}

template <std::size_t N>
void ReadSwitches(IOptionTolvane& file, ISyncOption& option, const SwitchKey (&keys)[N]) {
    for (const SwitchKey& key : keys) {
        bool value = false;
        // A key that is absent or cannot be read as a switch skips the setter, so the option keeps
        // the value it had before.
        if (key.set && file.GetOption(key.tag, &value) == OPTION_OK)
            (option.*key.set)(value);
    }
}

// Folds only A to Z, independent of the locale: HOME-PC equals home-pc, but accented letters that
// differ in case count as different.
bool SameTextIgnoringCase(const std::u16string& left, const std::u16string& right) {
    const auto lower = [](char16_t c) -> char16_t {
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (lower(left[i]) != lower(right[i]))
            return false;
    }
    return true;
}

} // namespace

CSyncOption::CSyncOption(IOptionTolvane& optionFile, tvnDB::CDB* store, IOptionStoreRules& rules)
    : cOptionFile(optionFile), cStore(store), cRules(rules),
      cFlagFilePath(ComputerFlagFile::DefaultPath()) {}

CSyncOption::~CSyncOption() = default;

// ---------------------------------------------------------------------------
// The option file and the store

void CSyncOption::WriteKeys() {
    // The order of these calls is the order of the keys in a new file; keys already in the file
    // keep their place and only get a new value.
    IOptionTolvane& file = cOptionFile;
    WriteSwitches(file, *this, kFirstSwitches);
    file.SetOption(u"SYNC_OUTLOOK", std::int32_t{GetSyncOutlook()});
    file.SetOption(u"SYNC_EXCHANGE", std::int32_t{GetSyncExchange(0)});
    // The record holds 32 bits: a limit of 4 GiB or more keeps only its low half.
    file.SetOption(u"MAIL_SIZE_FILTER",
                   static_cast<std::int32_t>(static_cast<std::uint32_t>(GetMailSizeFilter())));
    file.SetOption(kFilterSwitches[0].tag, std::int32_t{GetUseMailSizeFilter() ? 1 : 0});
    file.SetOption(u"MAIL_AGE_FILTER", std::int32_t{GetMailAgeFilter()});
    file.SetOption(kFilterSwitches[1].tag, std::int32_t{GetUseMailAgeFilter() ? 1 : 0});
    file.SetOption(u"CALENDAR_AGE_FILTER", std::int32_t{GetCalendarAgeFilter()});
    file.SetOption(kFilterSwitches[2].tag, std::int32_t{GetUseCalendarAgeFilter() ? 1 : 0});
    WriteSwitches(file, *this, kFileSwitches);
    int wallpaperOption = 0;
    std::u16string wallpaperId;
    GetWallpaper(wallpaperOption, wallpaperId);
    file.SetOption(u"WALLPAPER_OPTION", std::int32_t{wallpaperOption});
    file.SetOption(u"WALLPAPER_ID", wallpaperId);
    file.SetOption(u"FIRSTSYNCDONE", std::int32_t{GetFirstSyncDone() ? 1 : 0});
    WriteSwitches(file, *this, kLastSwitches);
}

void CSyncOption::ReadKeys() {
    IOptionTolvane& file = cOptionFile;
    ReadSwitches(file, *this, kFirstSwitches);
    std::int32_t value = 0;
    if (file.GetOption(u"SYNC_OUTLOOK", &value) == OPTION_OK)
        SetSyncOutlook(value);
    if (file.GetOption(u"SYNC_EXCHANGE", &value) == OPTION_OK)
        SetSyncExchange(value);
    // The step through unsigned undoes the signed 32-bit record. A limit of 3 GiB is stored as
    // -1073741824 and comes back as 3221225472; without the cast it would be sign-extended to a
    // wrong 64-bit value.
    if (file.GetOption(u"MAIL_SIZE_FILTER", &value) == OPTION_OK)
        SetMailSizeFilter(static_cast<std::uint32_t>(value));
    if (file.GetOption(u"MAIL_AGE_FILTER", &value) == OPTION_OK)
        SetMailAgeFilter(value);
    if (file.GetOption(u"CALENDAR_AGE_FILTER", &value) == OPTION_OK)
        SetCalendarAgeFilter(value);
    ReadSwitches(file, *this, kFilterSwitches);
    ReadSwitches(file, *this, kFileSwitches);
    std::u16string wallpaperId;
    // Both keys must be readable, otherwise neither is applied: an option without its picture id
    // leaves the wallpaper at its defaults.
    if (file.GetOption(u"WALLPAPER_OPTION", &value) == OPTION_OK &&
        file.GetOption(u"WALLPAPER_ID", &wallpaperId) == OPTION_OK)
        SetWallpaper(value, wallpaperId);
    ReadSwitches(file, *this, kLastSwitches);
    bool firstSyncDone = false;
    if (file.GetOption(u"FIRSTSYNCDONE", &firstSyncDone) == OPTION_OK)
        SetFirstSyncDone(firstSyncDone);
}

void CSyncOption::LoadSelectedFolders() {
    if (!cStore)
        return;
    tvnDB::SuperItemList folders;
    cStore->GetItemList(folders, u"ALL", 1, tvnItem::kKindFolder);
    for (const tvnItem::CSuperItem& item : folders) {
        // Only the selection bit counts here, so other bits in the sync word neither select a
        // folder nor prevent it. An item that is not a CFolder is passed over.
        const auto* folder = dynamic_cast<const CFolder*>(item.GetItem());
        if (folder && (folder->GetcSyncProps() & FolderSelectedForSync))
            AddFolder(folder);
    }
}

int CSyncOption::LoadOptions() {
    // The keys must be read before the folders. Adding a selected folder switches its data kind
    // on, and a SYNC_MAIL of 0 read afterwards would switch mail off again.
    ReadKeys();
    LoadSelectedFolders();
    // Copied last, so that the saved copy includes the selection; otherwise a freshly loaded
    // object would already look modified.
    SavedCopy().CopyState(*this);
    return 0;
}

tvnDB::SuperItemList CSyncOption::FolderItems(const ISyncOption& option) const {
    tvnDB::SuperItemList items;
    FolderList folders;
    option.GetSelectedFolderList(folders);
    for (const CFolder* folder : folders) {
        tvnItem::CSuperItem& item = items.emplace_back(tvnItem::kKindFolder);
        // Through the item interface: the plain assignment copies only the
        // base fields, and the folder would be written back without its
        // kind and selection.
        *item.GetItem() = static_cast<const tvnItem::ISynchronizableItem&>(*folder);
    }
    // The folders go back to the option that listed them, and only after the loop has copied each
    // one into an item.
    option.FreeFolderList(folders);
    return items;
}

// Does not refresh the saved copy, so the changes still count as unsaved for CancelModifications
// and for the next SaveModifications.
int CSyncOption::WriteOptionFile() {
    WriteKeys();
    return cOptionFile.Save();
}

// The store takes the choice before the option file says it is made: a save
// cut between the two leaves the choice not made, never options that choose
// folders the store does not hold, which would bring nothing at every start.
// A store that fails its part leaves the option file and the saved copy as
// they were, so the next save tries the whole choice again.
int CSyncOption::SaveModifications() {
    WriteKeys();
    int result = 0;
    if (cStore) {
        cStore->beginTransaction();
        // The saved copy is the state before and this object the state after, which is why
        // CopyState has to wait until both rules have run.
        result = cRules.CleanDeselectedKinds(cStore, &SavedCopy(), this);
        // Inside a pass's own transaction the commit is the pass's to make.
        cStore->CommitTransaction();
        tvnDB::SuperItemList oldSelection = FolderItems(GetSavedCopy());
        tvnDB::SuperItemList newSelection = FolderItems(*this);
        tvnDB::SuperItemList visible;
        if (result == 0)
            result = cRules.UpdateFolderList(cStore, oldSelection, newSelection, visible, true);
        if (result != 0)
            return result;
    }
    const int fileResult = cOptionFile.Save();
    SavedCopy().CopyState(*this);
    // Options that did not reach the disk would come back changed at the next start.
    if (result == 0 && fileResult != OPTION_OK)
        return fileResult;
    return result;
}

// ---------------------------------------------------------------------------
// Source PC

std::u16string CSyncOption::GenerateComputerId(std::int64_t secondsSince1970) {
    char text[16] = {};
    // The mask and the zero padding make exactly eight digits, which the fixed length below relies
    // on: 1700000000 gives 6553f100, 255 gives 000000ff, and 0x100000001 wraps to 00000001.
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(secondsSince1970 & 0xFFFFFFFF));
    return std::u16string(text, text + 8);
}

std::u16string CSyncOption::GenerateComputerId() {
    return GenerateComputerId(static_cast<std::int64_t>(std::time(nullptr)));
}

// Records the names but no id. When the file has no id yet, isSourcePC then finds case 1, 6 or 11
// on this PC and adds one.
int CSyncOption::SetSourcePC() {
    cOptionFile.SetOption(kSourceComputerName, GetTolvaneComputerName());
    cOptionFile.SetOption(kSourceUserName, GetTolvaneUserName());
    cOptionFile.Save();
    return 0;
}

bool CSyncOption::NewCheck() {
    std::u16string stored;
    std::u16string flagged;
    cOptionFile.GetOption(kSourceComputerId, &stored);
    ComputerFlagFile(cFlagFilePath).GetComputerId(flagged);
    // The test for empty is needed because two missing ids would otherwise compare equal and make
    // any PC the source PC.
    return !stored.empty() && stored == flagged;
}

bool CSyncOption::OldCheck() {
    std::u16string userName;
    std::u16string computerName;
    cOptionFile.GetOption(kSourceUserName, &userName);
    cOptionFile.GetOption(kSourceComputerName, &computerName);
    return SameTextIgnoringCase(userName, GetTolvaneUserName()) &&
           SameTextIgnoringCase(computerName, GetTolvaneComputerName());
}

bool CSyncOption::FindFlagOptionCase(int& flagCase) {
    const ComputerFlagFile flagFile(cFlagFilePath);
    const bool flagExists = flagFile.Exists();
    const bool flagNew = flagExists && flagFile.IsNewFormat();
    std::u16string value;
    // An id key that is present but empty counts as no id, and the names decide instead.
    const bool optionsNew =
        cOptionFile.GetOption(kSourceComputerId, &value) == OPTION_OK && !value.empty();
    bool optionExists = optionsNew;
    if (!optionsNew) {
        const int read = cOptionFile.GetOption(kSourceComputerName, &value);
        // A missing key is a valid answer, but any other error leaves the case unknown, so no case
        // is reported.
        if (read != OPTION_OK && read != OPTION_NOT_FOUND)
            return false;
        optionExists = read == OPTION_OK;
    }
    // Rows of five: no source keys, names true/false, computer id true/false.
    const int row = !flagExists ? 0 : (!flagNew ? 5 : 10);
    // The case is the row plus an offset. A new-format flag file with matching names and no id in
    // the options gives 10 + 1 = 11; an old-format one with an id and matching names gives 5 + 3 =
    // 8.
    if (!optionExists) {
        flagCase = row;
        return true;
    }
    if (!optionsNew) {
        flagCase = row + (OldCheck() ? 1 : 2);
        return true;
    }
    // Without a new-format flag file there is no id to compare with, so the names decide between
    // the two cases.
    if (!flagNew) {
        flagCase = row + (OldCheck() ? 3 : 4);
        return true;
    }
    if (NewCheck()) {
        flagCase = 13;
        return true;
    }
    // In this row the higher number is the name match, the reverse of the pairs above.
    flagCase = OldCheck() ? 15 : 14;
    return true;
}

void CSyncOption::UpgradeWithNewId() {
    const std::u16string id = GenerateComputerId();
    cOptionFile.SetOption(kSourceComputerId, id);
    cOptionFile.Save();
    ComputerFlagFile(cFlagFilePath).SetComputerId(id);
}

// Adopts the id already in the flag file, because replacing it would break the match for every
// other option file that holds it. Only an empty one is replaced by a new id, written to both
// places.
void CSyncOption::UpgradeWithFlagFileId() {
    const ComputerFlagFile flagFile(cFlagFilePath);
    std::u16string id;
    flagFile.GetComputerId(id);
    if (id.empty()) {
        id = GenerateComputerId();
        flagFile.SetComputerId(id);
    }
    cOptionFile.SetOption(kSourceComputerId, id);
    cOptionFile.Save();
}

bool CSyncOption::isSourcePC() {
    if (NewCheck())
        return true;
    int flagCase = 0;
    if (!FindFlagOptionCase(flagCase))
        return false;
    // In both cases the option file holds an id and the names match, but the flag file is missing
    // (3) or carries a different id (15).
    cPCFormatted = flagCase == 3 || flagCase == 15;
    // Cases 1, 6 and 11 have matching names but no id in the options. The upgrade stores one in
    // both files, so that later calls are settled by NewCheck. Only in case 11 does the flag file
    // have the new format, so its id is reused.
    switch (flagCase) {
    case 1:
    case 6:
        UpgradeWithNewId();
        return true;
    case 11:
        UpgradeWithFlagFileId();
        return true;
    case 13:
        return true;
    default:
        return false;
    }
}

} // namespace tvnSync
