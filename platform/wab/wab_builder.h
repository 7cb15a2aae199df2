#pragma once

// Address-book files for tests and fixtures, the registry values that lead
// programs to the library, and failures injected into the address books the
// library opens.

#include "platform/mapi/mapi_profile.h"
#include "platform/wab/wab.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::wab {

// An address-book file as the library reads it: the file with the changes
// its journal holds; null for a missing or malformed file.
std::shared_ptr<mapi::ProfileState> LoadAddressBookFile(const std::filesystem::path& file);

class WabBuilder {
public:
    // An empty address book: the root and the personal address book
    // ("Shared Contacts", modifiable, wide texts).
    WabBuilder();
    // Over a loaded or open address book.
    explicit WabBuilder(std::shared_ptr<mapi::ProfileState> state);
    // Nullopt for a missing or malformed file.
    static std::optional<WabBuilder> Load(const std::filesystem::path& file);

    std::shared_ptr<mapi::ProfileState> State() const { return profile_.State(); }
    // Entries, properties, the call log and failures of this address book.
    mapi::ProfileBuilder& Profile() { return profile_; }
    const mapi::ProfileBuilder& Profile() const { return profile_; }

    mapi::EntryIdBytes Root() const;
    mapi::EntryIdBytes PersonalAddressBook() const;
    // A user folder under the root, as the library makes them (the folder
    // markers). A read-only one refuses new entries; without wide texts its
    // entries take 8-bit texts only.
    mapi::EntryIdBytes AddFolder(const std::u16string& name, bool readOnly = false,
                                 bool wideTexts = true);
    // The user folders, in order.
    std::vector<mapi::EntryIdBytes> Folders() const;
    mapi::EntryIdBytes AddMailUser(const mapi::EntryIdBytes& container,
                                   const mapi::PropertyList& properties);
    mapi::EntryIdBytes AddDistList(const mapi::EntryIdBytes& container, const std::u16string& name,
                                   const std::vector<mapi::EntryIdBytes>& members = {});
    // What a container keeps: its entries, not those it shows from elsewhere.
    std::vector<mapi::EntryIdBytes> Entries(const mapi::EntryIdBytes& container) const;
    // Shows an entry kept in another container in a user folder too, as the
    // library lets one contact be in several folders.
    void AddToFolder(const mapi::EntryIdBytes& folder, const mapi::EntryIdBytes& entry);

    bool Save(const std::filesystem::path& file) const;

    // ---- Registry ----
    // The default value of the library's key under HKEY_LOCAL_MACHINE.
    static void RegisterLibrary(const std::u16string& path);
    // The built module.
    static void RegisterLibrary();
    static void RemoveLibraryKey();
    // "UseOutlook" of the current user; nullopt removes the value.
    static void SetUseOutlook(std::optional<DWORD> value);

    // ---- Failures ----
    // For "WABOpen" itself and for the calls of every address book opened
    // from now on ("Interface::Method", as the messaging stand-in names them;
    // "IWABObject::AllocateBuffer" and its siblings for the library's object).
    static void FailCall(const std::string& call, HRESULT result, int skip = 0, int times = -1);
    static void ThrowOnCall(const std::string& call, int skip = 0, int times = -1);
    static void ClearFailures();

    // The address book of a file while something has it open; null otherwise.
    static std::shared_ptr<mapi::ProfileState> OpenFile(const std::filesystem::path& file);
    // Test hook: the bytes the library has written to address-book files so
    // far, in every file.
    static std::size_t FileBytesWritten();

    // For the library: the failures of "WABOpen", and those handed to an
    // address book it opens.
    static std::optional<HRESULT> EnterOpen();
    static void ApplyFailures(mapi::ProfileState& state);

private:
    mapi::ProfileBuilder profile_;
};

} // namespace platform::wab
