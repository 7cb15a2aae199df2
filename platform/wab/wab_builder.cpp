/*
 * Builds address books in memory through a ProfileBuilder, and saves or loads them as files. A
 * builder shares its ProfileState with whoever else holds it, so a change made here shows in a
 * book that is open on the same state. The static methods work apart from any one builder: some
 * write registry values, others keep a process-wide set of failure rules. The opening code asks
 * EnterOpen first, then has ApplyFailures copy the remaining rules into a book it has newly loaded
 * or made.
 */
#include "platform/wab/wab_builder.h"

#include "platform/mapi/profile_state.h"
#include "platform/registry/registry.h"

#include <stdexcept>

namespace platform::wab {

namespace {

using mapi::AddressBookNode;
using mapi::EntryIdBytes;
using mapi::KeyOf;
using mapi::ProfileState;

// The failures every address book gets when the library opens it; their
// own counters start again in each.
ProfileState& OpenRules() {
    // Allocated once and never freed, so it is still there for code that runs while the process
    // exits. This state serves for its failure rules and holds no address book of a file.
    static auto* rules = new ProfileState;
    return *rules;
}

// Creates the key if it is missing. A null `name` writes the key's default value, and `size`
// counts bytes.
void WriteKey(HKEY root, const char16_t* path, const char16_t* name, DWORD type, const void* data,
              DWORD size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("registry key not written");
    const LONG result = RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
    // Closed before the result is checked, so that the throw below does not leak the key.
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        throw std::runtime_error("registry value not written");
}

} // namespace

WabBuilder::WabBuilder() {
    ProfileState& state = *profile_.State();
    state.wabLayout = true;
    profile_.SetProperties(PersonalAddressBook(),
                           {mapi::TextProperty(PR_DISPLAY_NAME_W, u"Shared Contacts"),
                            mapi::LongProperty(PR_CONTAINER_FLAGS,
                                               LONG(AB_RECIPIENTS | AB_MODIFIABLE | AB_UNICODE_OK))});
}

WabBuilder::WabBuilder(std::shared_ptr<mapi::ProfileState> state) : profile_(std::move(state)) {
    profile_.State()->wabLayout = true;
}

std::optional<WabBuilder> WabBuilder::Load(const std::filesystem::path& file) {
    auto state = LoadAddressBookFile(file);
    if (!state)
        return std::nullopt;
    return WabBuilder(std::move(state));
}

EntryIdBytes WabBuilder::Root() const {
    return profile_.AddressBookRoot();
}

EntryIdBytes WabBuilder::PersonalAddressBook() const {
    return profile_.PersonalAddressBook();
}

EntryIdBytes WabBuilder::AddFolder(const std::u16string& name, bool readOnly, bool wideTexts) {
    ULONG flags = AB_RECIPIENTS | (readOnly ? AB_UNMODIFIABLE : AB_MODIFIABLE);
    if (wideTexts)
        flags |= AB_UNICODE_OK;
    // The container comes first, as the folder properties are set through the entry id it answers.
    const EntryIdBytes folder = profile_.AddAddressBookContainer(name, flags, {}, false);
    profile_.SetProperties(folder, {mapi::LongProperty(PR_WAB_FOLDER_NUMBER, 0),
                                    mapi::TextProperty(PR_WAB_FOLDER_MARKER, kWabFolderMarker),
                                    mapi::MultiBinaryProperty(PR_WAB_FOLDER_MEMBERS, {{}})});
    return folder;
}

std::vector<EntryIdBytes> WabBuilder::Folders() const {
    std::vector<EntryIdBytes> folders;
    const ProfileState& state = *profile_.State();
    auto root = state.addressBook.find(state.addressBookRoot);
    if (root == state.addressBook.end())
        return folders;
    // The personal address book is passed over, being no user folder. Every other child key must
    // have its node in addressBook, because at() throws for one that is missing.
    for (const auto& key : root->second.children)
        if (key != state.personalAddressBook)
            folders.push_back(state.addressBook.at(key).id);
    return folders;
}

EntryIdBytes WabBuilder::AddMailUser(const EntryIdBytes& container,
                                     const mapi::PropertyList& properties) {
    return profile_.AddMailUser(container, properties);
}

EntryIdBytes WabBuilder::AddDistList(const EntryIdBytes& container, const std::u16string& name,
                                     const std::vector<EntryIdBytes>& members) {
    return profile_.AddDistList(container, name, members);
}

std::vector<EntryIdBytes> WabBuilder::Entries(const EntryIdBytes& container) const {
    return profile_.AddressBookEntries(container);
}

void WabBuilder::AddToFolder(const EntryIdBytes& folder, const EntryIdBytes& entry) {
    ProfileState& state = *profile_.State();
    AddressBookNode* node = state.FindAddressBookEntry(KeyOf(folder));
    // Both ids are checked before anything changes, so a refused call leaves the folder as it was.
    if (!node || node->kind != mapi::AddressBookKind::Container || !state.FindAddressBookEntry(KeyOf(entry)))
        throw std::invalid_argument("no such folder or entry");
    // The entry stays in its own container and the folder just gains its id. Nothing looks for
    // duplicates: adding an entry twice lists it twice.
    node->members.push_back(entry);
    state.memberHolders.insert(KeyOf(folder));
}

bool WabBuilder::Save(const std::filesystem::path& file) const {
    return mapi::SaveProfile(profile_, file);
}

void WabBuilder::RegisterLibrary(const std::u16string& path) {
    // REG_SZ data is measured in bytes with its closing zero: "WAB32.DLL" has 9 characters, so (9
    // + 1) * 2 = 20.
    WriteKey(HKEY_LOCAL_MACHINE, kWabDllPathKey, nullptr, REG_SZ, path.c_str(),
             DWORD((path.size() + 1) * sizeof(char16_t)));
}

void WabBuilder::RegisterLibrary() {
    RegisterLibrary(ModulePath().u16string());
}

void WabBuilder::RemoveLibraryKey() {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kWabDllPathKey);
}

void WabBuilder::SetUseOutlook(std::optional<DWORD> value) {
    if (value) {
        WriteKey(HKEY_CURRENT_USER, kWabSettingsKey, kWabUseOutlookValue, REG_DWORD, &*value,
                 sizeof(DWORD));
        return;
    }
    HKEY key = nullptr;
    // Without the key there is no value to remove, so this counts as done.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kWabSettingsKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(key, kWabUseOutlookValue);
    RegCloseKey(key);
}

void WabBuilder::FailCall(const std::string& call, HRESULT result, int skip, int times) {
    // The rule is stored for later openings. A book that is already open keeps the rules it was
    // given, even when another caller opens its file again.
    OpenRules().faults.push_back({call, result, false, skip, times, 0});
}

void WabBuilder::ThrowOnCall(const std::string& call, int skip, int times) {
    OpenRules().faults.push_back({call, S_OK, true, skip, times, 0});
}

void WabBuilder::ClearFailures() {
    // Rules already copied into open address books stay there.
    OpenRules().faults.clear();
}

std::optional<HRESULT> WabBuilder::EnterOpen() {
    // Asks the shared rules themselves and not a copy, so their counters carry on from one opening
    // to the next.
    return OpenRules().Enter("WABOpen");
}

void WabBuilder::ApplyFailures(mapi::ProfileState& state) {
    // Taken by value, so resetting the counter below leaves the shared rule untouched.
    for (mapi::FaultRule rule : OpenRules().faults) {
        // EnterOpen deals with these before there is a book to hand them to.
        if (rule.call == "WABOpen")
            continue;
        rule.seen = 0;
        state.faults.push_back(rule);
    }
}

} // namespace platform::wab
