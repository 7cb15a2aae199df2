#include "platform/wab/wab.h"

#include "platform/files/file_journal.h"
#include "platform/mapi/prop_object.h"
#include "platform/places/places.h"
#include "platform/registry/registry.h"
#include "platform/text/encoding.h"
#include "platform/wab/wab_builder.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <map>

namespace platform::wab {

namespace {

using mapi::ProfileState;

class WabObject : public platform::SingleInterfaceObject<IWABObject, IID_IWABObject> {
public:
    explicit WabObject(std::shared_ptr<ProfileState> state) : state_(std::move(state)) {}

    HRESULT AllocateBuffer(ULONG size, LPVOID* buffer) override {
        if (auto failed = state_->Enter("IWABObject::AllocateBuffer"))
            return *failed;
        return MAPIAllocateBuffer(size, buffer);
    }
    HRESULT AllocateMore(ULONG size, LPVOID parent, LPVOID* buffer) override {
        if (auto failed = state_->Enter("IWABObject::AllocateMore"))
            return *failed;
        return MAPIAllocateMore(size, parent, buffer);
    }
    HRESULT FreeBuffer(LPVOID buffer) override {
        if (auto failed = state_->Enter("IWABObject::FreeBuffer"))
            return *failed;
        return static_cast<HRESULT>(MAPIFreeBuffer(buffer));
    }

private:
    ~WabObject() = default;

    std::shared_ptr<ProfileState> state_;
};

// The files open now, shared by everything that opened them.
std::map<std::filesystem::path, std::weak_ptr<ProfileState>>& OpenFiles() {
    static auto* files = new std::map<std::filesystem::path, std::weak_ptr<ProfileState>>;
    return *files;
}

// One file, one key, whatever folder links led to it; a link at the file
// itself stays a name of its own, as saving replaces the link, not its target.
std::filesystem::path FileKey(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(file, error);
    if (error)
        return file;
    absolute = absolute.lexically_normal();
    std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), error);
    return error ? absolute : folder / absolute.filename();
}

std::atomic<std::size_t> bytesWritten{0};

// Changes go to a journal beside the file, one flushed block per change, so
// a change costs what it changed; the file itself is written whole once the
// journal has grown as large as the file, and when the last user lets go.
std::uintmax_t SizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return error ? 0 : size;
}

// The whole address book into the file, which then holds what the journal held.
bool SaveFile(const std::weak_ptr<ProfileState>& weak, const std::filesystem::path& file) {
    auto state = weak.lock();
    if (!state || !mapi::SaveProfile(mapi::ProfileBuilder(state), file))
        return false;
    bytesWritten += SizeOf(file);
    // A journal left behind is bound to the file replaced just now: it is
    // never read again, but goes now so that the next change begins anew.
    FileJournal(file).Remove();
    state->changedAddressBookEntries.clear();
    state->addressBookJournalled = false;
    return true;
}

bool SaveChange(const std::weak_ptr<ProfileState>& weak, const std::filesystem::path& file) {
    auto state = weak.lock();
    if (!state)
        return false;
    FileJournal journal(file);
    // A change the journal missed (one that could not be written) or one that
    // names no record goes with the whole book.
    if (state->addressBookUnsaved || state->changedAddressBookEntries.empty() ||
        journal.Size() >= SizeOf(file))
        return SaveFile(weak, file);
    const std::size_t appended = journal.Append(mapi::AddressBookChangesBlock(mapi::ProfileBuilder(state)));
    if (appended == 0)
        return SaveFile(weak, file);
    bytesWritten += appended;
    state->changedAddressBookEntries.clear();
    state->addressBookJournalled = true;
    return true;
}

DWORD UseOutlookSetting() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kWabSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExW(key, kWabUseOutlookValue, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        size != sizeof(value))
        value = 0;
    RegCloseKey(key);
    return value;
}

std::filesystem::path FileOf(const WAB_PARAM* param) {
    const bool hasName = param && param->cbSize >= offsetof(WAB_PARAM, szFileName) + sizeof(LPSTR) &&
                         param->szFileName && *param->szFileName;
    if (!hasName)
        return DefaultAddressBookFile();
    const std::u16string name = Windows1252ToUtf16(param->szFileName);
    // A Windows path meets the file system here; a Linux one is taken as it is.
    if (name.front() == u'/')
        return std::filesystem::path(Utf16ToUtf8(name));
    return ToLinuxPath(name);
}

ULONG FlagsOf(const WAB_PARAM* param) {
    if (!param || param->cbSize < offsetof(WAB_PARAM, ulFlags) + sizeof(ULONG))
        return 0;
    return param->ulFlags;
}

// The shared address book of a file: loaded, or made when the file is missing.
HRESULT AddressBookOfFile(const std::filesystem::path& file, std::shared_ptr<ProfileState>& state) {
    auto& files = OpenFiles();
    if (auto found = files.find(file); found != files.end()) {
        state = found->second.lock();
        if (state)
            return S_OK;
        files.erase(found);
    }
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (std::filesystem::exists(status)) {
        // A folder, a device or a pipe: read to its end it never ends or blocks.
        if (!std::filesystem::is_regular_file(status))
            return MAPI_E_CORRUPT_DATA;
        state = LoadAddressBookFile(file);
        if (!state)
            return MAPI_E_CORRUPT_DATA;
    } else {
        state = WabBuilder().State();
        std::filesystem::create_directories(file.parent_path(), error);
        if (!SaveFile(state, file))
            return MAPI_E_DISK_ERROR;
    }
    state->wabLayout = true;
    std::weak_ptr<ProfileState> weak = state;
    state->addressBookChanged = [weak, file]() {
        const bool saved = SaveChange(weak, file);
        if (auto held = weak.lock())
            held->addressBookUnsaved = !saved;
        return saved;
    };
    WabBuilder::ApplyFailures(*state);
    files[file] = state;
    return S_OK;
}

} // namespace

HRESULT OpenAddressBook(LPADRBOOK* addressBook, LPWABOBJECT* wabObject, LPWAB_PARAM param,
                        DWORD reserved) {
    if (!addressBook || !wabObject)
        return MAPI_E_INVALID_PARAMETER;
    *addressBook = nullptr;
    *wabObject = nullptr;
    if (reserved != 0)
        return MAPI_E_INVALID_PARAMETER;
    if (auto failed = WabBuilder::EnterOpen())
        return *failed;
    std::shared_ptr<ProfileState> state;
    std::function<void()> onLastRelease;
    auto outlook = mapi::InstalledProfile();
    if (UseOutlookSetting() != 0 && outlook) {
        state = outlook;
    } else {
        const std::filesystem::path file = FileKey(FileOf(param));
        if (HRESULT result = AddressBookOfFile(file, state); FAILED(result))
            return result;
        // The last one to open the file chooses how its root shows.
        state->wabProfiles = (FlagsOf(param) & WAB_ENABLE_PROFILES) != 0;
        // Written again only to retry a change that could not be saved: a file
        // nobody changed stays as it was, however it was read.
        std::weak_ptr<ProfileState> weak = state;
        onLastRelease = [weak, file]() {
            auto held = weak.lock();
            if (held && (held->addressBookUnsaved || held->addressBookJournalled))
                held->addressBookUnsaved = !SaveFile(weak, file);
        };
    }
    if (HRESULT result = mapi::NewAddressBook(state, addressBook, std::move(onLastRelease));
        FAILED(result))
        return result;
    *wabObject = new WabObject(state);
    return S_OK;
}

std::filesystem::path DefaultAddressBookFile() {
    std::string user;
    if (const char* name = std::getenv("USER"); name && *name)
        user = name;
    else if (const passwd* entry = getpwuid(getuid()))
        user = entry->pw_name;
    if (user.empty())
        user = "Main Identity";
    return KnownPlacePath(KnownPlace::LocalData) / "Microsoft" / "Address Book" / (user + ".wab");
}

std::filesystem::path ModulePath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DefaultAddressBookFile), &info) || !info.dli_fname)
        return "wab32.so";
    return std::filesystem::path(info.dli_fname).parent_path() / "wab32.so";
}

std::size_t WabBuilder::FileBytesWritten() {
    return bytesWritten.load();
}

std::shared_ptr<mapi::ProfileState> LoadAddressBookFile(const std::filesystem::path& file) {
    return mapi::LoadProfile(file, FileJournal(file).Blocks());
}

std::shared_ptr<mapi::ProfileState> WabBuilder::OpenFile(const std::filesystem::path& file) {
    auto& files = OpenFiles();
    auto found = files.find(FileKey(file));
    return found == files.end() ? nullptr : found->second.lock();
}

} // namespace platform::wab
