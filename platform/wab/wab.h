#pragma once

// The address-book library: "WABOpen" gives an address book and the
// library's object over a file of address-book entries (containers, mail
// users and lists of the messaging interface). The library is a module of
// its own that programs find through the registry and load by path.
//
// The file: a named file is opened, or created with the root and the
// personal address book when missing; an empty name opens the current
// user's default file. Everything that opens one file shares one address
// book; every stored change is on disk when its call returns: appended to
// a journal beside the file ("<file>-journal"), which the file takes in
// (written beside it and renamed over it) once the journal is as large as
// the file and when the last address book of the file is released; a
// failed write makes the change's call answer MAPI_E_DISK_ERROR. With WAB_ENABLE_PROFILES the root shows the user folders beside
// the personal address book; without, only the personal address book,
// which then holds every entry. A folder without AB_UNICODE_OK keeps 8-bit
// texts only (wide ones are refused with MAPI_E_BAD_CHARWIDTH); deleting a
// user folder through the root takes its entries with it, and the root and
// the personal address book delete an entry wherever it is. When the
// current user's "UseOutlook" value is not 0 and a messaging profile is
// installed, the address book is that profile's and no file is opened.

#include "platform/mapi/mapi.h"

#include <filesystem>

inline constexpr ULONG WAB_ENABLE_PROFILES = 0x00400000;

struct WAB_PARAM {
    ULONG cbSize; // the fields that fit in it are read
    HWND hwnd;
    LPSTR szFileName; // Windows-1252; null or empty: the default file
    ULONG ulFlags;    // WAB_ENABLE_PROFILES
    GUID guidPSExt;
};
using LPWAB_PARAM = WAB_PARAM*;

inline constexpr IID IID_IWABObject = {0x4A0C1F60, 0x3E53, 0x4D8C,
                                       {0x9A, 0x2B, 0x61, 0x57, 0x0E, 0x3D, 0x8C, 0x14}};

// The library's object: the memory of the values the address book hands out
// (the chained buffers of the messaging interface).
class IWABObject : public IUnknown {
public:
    virtual HRESULT AllocateBuffer(ULONG size, LPVOID* buffer) = 0;
    virtual HRESULT AllocateMore(ULONG size, LPVOID parent, LPVOID* buffer) = 0;
    virtual HRESULT FreeBuffer(LPVOID buffer) = 0;
};
using LPWABOBJECT = IWABObject*;

// The export "WABOpen"; `reserved` must be 0.
using LPWABOPEN = HRESULT (*)(LPADRBOOK* addressBook, LPWABOBJECT* wabObject, LPWAB_PARAM param,
                              DWORD reserved);

// Where programs find the library: the default value of this key under
// HKEY_LOCAL_MACHINE is its path (empty: "WAB32.DLL").
inline constexpr char16_t kWabDllPathKey[] = u"Software\\Microsoft\\WAB\\DLLPath";
inline constexpr char16_t kWabDefaultLibrary[] = u"WAB32.DLL";
// The library's settings under HKEY_CURRENT_USER: "UseOutlook" (DWORD).
inline constexpr char16_t kWabSettingsKey[] = u"Software\\Microsoft\\WAB\\WAB4";
inline constexpr char16_t kWabUseOutlookValue[] = u"UseOutlook";

namespace platform::wab {

// What the module's export does. MAPI_E_INVALID_PARAMETER without both
// outputs or with a reserved word; MAPI_E_CORRUPT_DATA for a file that is
// not an address book; MAPI_E_DISK_ERROR when a new file cannot be written.
HRESULT OpenAddressBook(LPADRBOOK* addressBook, LPWABOBJECT* wabObject, LPWAB_PARAM param,
                        DWORD reserved);

// The current user's default file: <local data>/Microsoft/Address Book/<user>.wab
// ($XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path DefaultAddressBookFile();

// The built module ("wab32.so" beside the run-time library).
std::filesystem::path ModulePath();

} // namespace platform::wab
