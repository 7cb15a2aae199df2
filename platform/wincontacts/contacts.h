#pragma once

// Windows Contacts over ".contact" files: the contact manager with its
// collection of every contact under the profile's "Contacts" folder, the
// contact object with its property interface, file loading, committing and
// saving into a stream, and the shell's stream on a new file.
//
// A contact file is XML in the Windows Contacts layout: a "contact" root in
// the contact namespace holding collections ("NameCollection",
// "PhoneNumberCollection", ...) of array nodes ("Name", "PhoneNumber", ...)
// with an element id and a "LabelCollection", and simple properties
// ("Notes"). Properties are addressed by paths such as
// "NameCollection/Name[1]/GivenName" (indices from 1). Everything the
// property calls do not touch stays in the file as it was.
//
// Paths are the file system's (Linux) paths. Files are replaced through a
// temporary file, never written in place.

#include "platform/win32/com_objects.h"

#include <string>

// {7165C8AB-AF88-42BD-86FD-5310B4285A02}
inline constexpr CLSID CLSID_ContactManager = {0x7165C8AB, 0xAF88, 0x42BD,
                                               {0x86, 0xFD, 0x53, 0x10, 0xB4, 0x28, 0x5A, 0x02}};
// {AD553D98-DEB1-474A-8E17-FC0C2075B738}
inline constexpr IID IID_IContactManager = {0xAD553D98, 0xDEB1, 0x474A,
                                            {0x8E, 0x17, 0xFC, 0x0C, 0x20, 0x75, 0xB7, 0x38}};
// {61B68808-8EEE-4FD1-ACB8-3D804C8DB056}
inline constexpr CLSID CLSID_Contact = {0x61B68808, 0x8EEE, 0x4FD1,
                                        {0xAC, 0xB8, 0x3D, 0x80, 0x4C, 0x8D, 0xB0, 0x56}};
// {F941B671-BDA7-4F77-884A-F46462F226A7}
inline constexpr IID IID_IContact = {0xF941B671, 0xBDA7, 0x4F77,
                                     {0x88, 0x4A, 0xF4, 0x64, 0x62, 0xF2, 0x26, 0xA7}};
// {70DD27DD-5CBD-46E8-BEF0-23B6B346288F}
inline constexpr IID IID_IContactProperties = {0x70DD27DD, 0x5CBD, 0x46E8,
                                               {0xBE, 0xF0, 0x23, 0xB6, 0xB3, 0x46, 0x28, 0x8F}};
// {B4D7C1A9-5F2E-4C3B-9A61-2E7D0C4F8B15}: the collection of properties (no
// caller asks for it by id; it comes from GetPropertyCollection).
inline constexpr IID IID_IContactPropertyCollection = {
    0xB4D7C1A9, 0x5F2E, 0x4C3B, {0x9A, 0x61, 0x2E, 0x7D, 0x0C, 0x4F, 0x8B, 0x15}};
// {0000010B-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000,
                                         {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {7FD52380-4E07-101B-AE2D-08002B2EC713}
inline constexpr IID IID_IPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B,
                                               {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};

// Property types of the collection.
inline constexpr DWORD CGD_STRING_PROPERTY = 0x1;
inline constexpr DWORD CGD_ARRAY_NODE = 0x8;

// Storage modes.
inline constexpr DWORD STGM_READ = 0x0;
inline constexpr DWORD STGM_WRITE = 0x1;
inline constexpr DWORD STGM_READWRITE = 0x2;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
inline constexpr DWORD STGM_CREATE = 0x1000;

// A property the contact does not have.
inline constexpr HRESULT E_CONTACT_PROPERTY_NOT_FOUND = static_cast<HRESULT>(0x80070490);
inline constexpr HRESULT E_CONTACT_PATH_NOT_FOUND = static_cast<HRESULT>(0x80070003);
inline constexpr HRESULT E_CONTACT_FILE_NOT_FOUND = static_cast<HRESULT>(0x80070002);
inline constexpr HRESULT E_CONTACT_FILE_EXISTS = static_cast<HRESULT>(0x80070050);
inline constexpr HRESULT E_CONTACT_BUFFER_TOO_SMALL = static_cast<HRESULT>(0x8007007A);
inline constexpr HRESULT E_CONTACT_INVALID_DATA = static_cast<HRESULT>(0x8007000D);

class IContact;

class IContactCollection : public IUnknown {
public:
    virtual HRESULT Reset() = 0;
    // S_OK while a contact follows, S_FALSE at the end.
    virtual HRESULT Next() = 0;
    // The contact of the current file. Its file is read when the contact is
    // first looked into (GetPath needs no reading): a file that does not
    // read as a contact fails those calls with the reading's error.
    virtual HRESULT GetCurrent(IContact** contact) = 0;
};

class IContactManager : public IUnknown {
public:
    virtual HRESULT Initialize(LPCWSTR applicationName, LPCWSTR applicationVersion) = 0;
    virtual HRESULT GetContactCollection(IContactCollection** collection) = 0;
};

class IContact : public IUnknown {
public:
    // needed receives the length with the terminating zero; a missing or
    // short buffer gives E_CONTACT_BUFFER_TOO_SMALL.
    virtual HRESULT GetPath(LPWSTR path, DWORD capacity, DWORD* needed) = 0;
    // Writes the contact back to the file it was loaded from for writing.
    virtual HRESULT CommitChanges(DWORD flags) = 0;
};

class IContactPropertyCollection : public IUnknown {
public:
    virtual HRESULT Reset() = 0;
    virtual HRESULT Next() = 0;
    virtual HRESULT GetPropertyName(LPWSTR name, DWORD capacity, DWORD* needed) = 0;
    virtual HRESULT GetPropertyType(DWORD* type) = 0;
};

class IContactProperties : public IUnknown {
public:
    virtual HRESULT GetString(LPCWSTR name, DWORD flags, LPWSTR value, DWORD capacity,
                              DWORD* needed) = 0;
    virtual HRESULT SetString(LPCWSTR name, DWORD flags, LPCWSTR value) = 0;
    // The labels as texts each ended by a zero, the list ended by an empty text.
    virtual HRESULT GetLabels(LPCWSTR node, DWORD flags, LPWSTR labels, DWORD capacity,
                              DWORD* needed) = 0;
    virtual HRESULT SetLabels(LPCWSTR node, DWORD flags, DWORD count, LPCWSTR* labels) = 0;
    virtual HRESULT CreateArrayNode(LPCWSTR collection, DWORD flags, BOOL append, LPWSTR node,
                                    DWORD capacity, DWORD* needed) = 0;
    virtual HRESULT DeleteProperty(LPCWSTR name, DWORD flags) = 0;
    virtual HRESULT GetPropertyCollection(IContactPropertyCollection** collection, DWORD flags,
                                          LPCWSTR multiValueName, DWORD labelCount,
                                          LPCWSTR* labels, BOOL anyLabelMatches) = 0;
};

class IPersistFile : public IUnknown {
public:
    virtual HRESULT Load(LPCWSTR path, DWORD mode) = 0;
};

class IPersistStreamInit : public IUnknown {
public:
    virtual HRESULT InitNew() = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
};

// A stream on a file. With create set and a mode without STGM_CREATE it
// fails when the file exists; with STGM_CREATE the file is replaced. The
// file appears complete when the stream is released, never half written.
HRESULT SHCreateStreamOnFileEx(LPCWSTR path, DWORD mode, DWORD attributes, BOOL create,
                               IStream* templateStream, IStream** stream);

// The user's profile folder (CSIDL_PROFILE, 0x28, only): $USERPROFILE when
// set, else the home folder.
BOOL SHGetSpecialFolderPathW(void* window, LPWSTR path, int folder, BOOL create);

namespace platform::wincontacts {

// Registers the contact manager and the contact class for CoCreateInstance
// and CoGetClassObject; callers do it before they create either (once is
// enough, more calls do nothing).
void RegisterContactClasses();

// Calls that a test makes fail.
enum class ContactCall { ManagerCreate, ContactCreate, Load, Commit, StreamCreate, StreamWrite };

// The call fails with `result` after `passes` more successful calls.
void InjectFailure(ContactCall call, HRESULT result, int passes = 0);

// Test hook: how many contact files have been loaded so far, in every manager.
std::size_t ContactFileLoads();
void ClearInjectedFailures();

} // namespace platform::wincontacts
