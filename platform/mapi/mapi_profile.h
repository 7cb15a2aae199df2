#pragma once

// The Outlook profile behind the messaging calls: its message stores (a
// Unicode store, an 8-bit store, a public-folder store, as the fixture
// builds them) with their folders and messages, and its address book. Tests
// build a profile with ProfileBuilder, install it, and read back what the
// code under test wrote. A profile saves to and loads from a text file, so a
// populated profile can be shared between tests.
//
// Entry ids are stable: a folder's id is 46 bytes (the long-term folder
// layout: flags, store GUID, type 1, database GUID, 6-byte counter, pad), a
// message's 70 bytes (the folder part, then the message's database GUID,
// counter and pad). They survive a save and load. Address-book entries have
// ids that differ before their last four bytes.
//
// Failures: any call named "Interface::Method" (or a library function's
// name) can be made to fail with a chosen result, or to throw
// platform::mapi::InjectedFailure, after a number of successful calls.

#include "platform/mapi/mapi_interfaces.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform::mapi {

using EntryIdBytes = std::vector<BYTE>;

// The value of one property; which alternative is used follows the tag's
// type: PT_I2, PT_LONG, PT_ERROR → LONG; PT_BOOLEAN → bool; PT_R4,
// PT_DOUBLE, PT_APPTIME → double; PT_I8, PT_CURRENCY, PT_SYSTIME (FILETIME
// ticks) → LONGLONG; PT_STRING8 → std::string (Windows-1252 bytes);
// PT_UNICODE → std::u16string; PT_BINARY, PT_CLSID → bytes; the multi-valued
// types → a vector of the same.
using PropertyData =
    std::variant<std::monostate, LONG, bool, double, LONGLONG, std::string, std::u16string,
                 EntryIdBytes, std::vector<LONG>, std::vector<double>, std::vector<LONGLONG>,
                 std::vector<std::string>, std::vector<std::u16string>,
                 std::vector<EntryIdBytes>>;

struct Property {
    ULONG tag = 0;
    PropertyData data;
};
using PropertyList = std::vector<Property>;

// Shorthands for the builder's property lists.
Property LongProperty(ULONG tag, LONG value);
Property BoolProperty(ULONG tag, bool value);
Property DoubleProperty(ULONG tag, double value);
Property TimeProperty(ULONG tag, std::int64_t unixSeconds); // PT_SYSTIME from seconds since 1970
Property Int64Property(ULONG tag, LONGLONG value);
Property TextProperty(ULONG tag, const std::u16string& text); // PT_UNICODE or PT_STRING8 by the tag
Property BinaryProperty(ULONG tag, EntryIdBytes bytes);
Property MultiTextProperty(ULONG tag, const std::vector<std::u16string>& texts);
Property MultiBinaryProperty(ULONG tag, std::vector<EntryIdBytes> values);

enum class StoreKind {
    Unicode,       // accepts PT_UNICODE (STORE_UNICODE_OK)
    EightBit,      // PT_STRING8 only: wide values are refused with MAPI_E_BAD_CHARWIDTH
    PublicFolders, // STORE_PUBLIC_FOLDERS, Unicode
};

// The folders every mail store is made with.
enum class StandardFolder {
    Root,          // the store's root (PR_FOLDER_TYPE FOLDER_ROOT)
    IpmSubtree,    // "Top of Information Store"
    Inbox,         // the receive folder
    Outbox,
    SentItems,
    DeletedItems,
    Drafts,
    Calendar,
    Contacts,
    Journal,
    Notes,
    Tasks,
    JunkEmail,     // value 4 of the inbox's PR_ADDITIONAL_REN_ENTRYIDS
};

class InjectedFailure : public std::runtime_error {
public:
    explicit InjectedFailure(const std::string& call);
};

class ProfileState;

class ProfileBuilder {
public:
    // An empty profile named "Outlook" with an address book (root container
    // and personal address book).
    ProfileBuilder();
    explicit ProfileBuilder(std::shared_ptr<ProfileState> state);

    // The standard fixture: "Personal Folders" (Unicode, default), "Archive"
    // (8-bit) and "Public Folders", each with their standard folders.
    static ProfileBuilder StandardProfile();

    std::shared_ptr<ProfileState> State() const { return state_; }

    // ---- Stores and folders ----
    // Returns the store's entry id. A mail store gets the standard folders.
    EntryIdBytes AddStore(const std::u16string& displayName, StoreKind kind,
                          bool isDefault = false);
    std::vector<EntryIdBytes> Stores() const;
    EntryIdBytes Folder(const EntryIdBytes& store, StandardFolder which) const;
    EntryIdBytes AddFolder(const EntryIdBytes& parent, const std::u16string& name,
                           const std::string& containerClass = {});
    // Marks a folder as of an Exchange store (PR_HAS_RULES in hierarchy rows).
    void SetHasRules(const EntryIdBytes& folder, bool hasRules);
    std::vector<EntryIdBytes> Subfolders(const EntryIdBytes& folder) const;
    std::vector<EntryIdBytes> Messages(const EntryIdBytes& folder) const;
    // The folder that holds a folder or message; empty for a store's root.
    EntryIdBytes ParentOf(const EntryIdBytes& object) const;
    EntryIdBytes StoreOf(const EntryIdBytes& object) const;
    bool Exists(const EntryIdBytes& object) const;

    // ---- Messages ----
    // A saved message; PR_MESSAGE_CLASS_A is set from the class.
    EntryIdBytes AddMessage(const EntryIdBytes& folder, const std::string& messageClass,
                            const PropertyList& properties = {});
    // Recipient rows: PR_ROWID is given by the message. Returns it.
    LONG AddRecipient(const EntryIdBytes& message, const PropertyList& row);
    PropertyList Recipients(const EntryIdBytes& message) const;
    // Attachments: returns PR_ATTACH_NUM. The data, when given, becomes
    // PR_ATTACH_DATA_BIN and PR_ATTACH_SIZE.
    LONG AddAttachment(const EntryIdBytes& message, const PropertyList& properties,
                       const std::string& data = {});
    // An attachment holding an embedded message (ATTACH_EMBEDDED_MSG).
    LONG AddEmbeddedMessage(const EntryIdBytes& message, const PropertyList& attachmentProperties,
                            const std::string& messageClass, const PropertyList& messageProperties);
    std::vector<LONG> Attachments(const EntryIdBytes& message) const;
    PropertyList AttachmentProperties(const EntryIdBytes& message, LONG number) const;

    // ---- Properties of any object (store, folder, message, address-book entry) ----
    void SetProperties(const EntryIdBytes& object, const PropertyList& properties);
    void DeleteProperty(const EntryIdBytes& object, ULONG tag);
    // Every property as stored (strings in the form they were written).
    PropertyList Properties(const EntryIdBytes& object) const;
    // One property, converted to the tag's type where the store allows it;
    // std::monostate when absent.
    PropertyData Get(const EntryIdBytes& object, ULONG tag) const;

    // ---- Named properties (per store, stable per name) ----
    ULONG NamedPropertyId(const EntryIdBytes& store, const GUID& propertySet, LONG id);
    ULONG NamedPropertyId(const EntryIdBytes& store, const GUID& propertySet,
                          const std::u16string& name);

    // ---- Address book ----
    EntryIdBytes AddressBookRoot() const;
    EntryIdBytes PersonalAddressBook() const;
    // A container under the root (or under another container). AB_MODIFIABLE
    // or AB_UNMODIFIABLE in the flags; AB_UNICODE_OK makes it answer wide
    // columns. Containers in the search path come out of GetSearchPath in the
    // order they were added.
    EntryIdBytes AddAddressBookContainer(const std::u16string& name, ULONG containerFlags,
                                         const EntryIdBytes& parent = {},
                                         bool inSearchPath = true);
    // Creation templates of a container (mail user first, distribution list
    // second); the standard ones when the container is modifiable.
    std::vector<EntryIdBytes> CreationTemplates(const EntryIdBytes& container) const;
    EntryIdBytes AddMailUser(const EntryIdBytes& container, const PropertyList& properties);
    EntryIdBytes AddDistList(const EntryIdBytes& container, const std::u16string& name,
                             const std::vector<EntryIdBytes>& members);
    std::vector<EntryIdBytes> AddressBookEntries(const EntryIdBytes& container) const;

    // ---- Registry values of the profile ----
    // Writes the default mail client ("Software\Clients\Mail" default value)
    // under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
    static void SetDefaultMailClient(const std::u16string& client, bool localMachine = true);
    // Writes "DefaultProfile" of the profiles key with this profile's name.
    void RegisterAsDefaultProfile() const;
    // Registers this profile as the default one with an Exchange account as
    // its first account: the account list, the account key (class id and
    // "Service UID"), the service key ("01023d0d") and the provider key that
    // holds the RPC-over-HTTP flag word "00036623" (4 bytes).
    void RegisterExchangeAccount(DWORD rpcOverHttpFlags) const;
    // The flag word "00036623" of that provider key; nullopt when absent.
    std::optional<DWORD> ExchangeFlags() const;
    std::u16string Name() const;

    // ---- Failures and the call log ----
    // The call fails with the result after `skip` successful calls, `times`
    // times (-1: always).
    void FailCall(const std::string& call, HRESULT result, int skip = 0, int times = -1);
    void ThrowOnCall(const std::string& call, int skip = 0, int times = -1);
    void ClearFailures();
    // Every interface call and library function, in order, while logging.
    void StartCallLog();
    std::vector<std::string> CallLog() const;
    // Read receipts the profile sent (SetReadFlag without SUPPRESS_RECEIPT on
    // a message that asked for one): the messages' entry ids.
    std::vector<EntryIdBytes> SentReadReceipts() const;
    // Sessions logged on and not yet logged off.
    int OpenSessions() const;

    // The stores' clock (modification and creation times) stands at this
    // time; by default it follows the platform's time source.
    void SetTime(std::int64_t unixSeconds);
    // Each Read of a property stream gives at most this many bytes (0: all
    // that was asked), as some stores do.
    void SetStreamReadLimit(ULONG bytes);

private:
    std::shared_ptr<ProfileState> state_;
};

// MAPILogonEx logs on to this profile (null: no profile, the logon fails).
void InstallProfile(std::shared_ptr<ProfileState> profile);
std::shared_ptr<ProfileState> InstalledProfile();

// Test hook: how many message records the stores' folder reads and saves have
// stepped over so far, in every profile.
std::size_t FolderRecordSteps();
// Test hook: how many address-book records the containers' saves, deletes and
// listings have stepped over so far, in every profile.
std::size_t AddressBookRecordSteps();

// The file form: a text file that holds the whole profile, ids, named
// properties and counters included.
bool SaveProfile(const ProfileBuilder& profile, const std::filesystem::path& file);
// Null state on a missing or malformed file.
std::shared_ptr<ProfileState> LoadProfile(const std::filesystem::path& file);
// The address-book records changed since the file last took them
// (ProfileState::changedAddressBookEntries) as one block of a journal of the
// file, for LoadProfile to apply.
std::string AddressBookChangesBlock(const ProfileBuilder& profile);
// The file with these blocks of its journal applied in order, up to one it
// cannot read; the state is then marked unsaved, so that it is written whole.
std::shared_ptr<ProfileState> LoadProfile(const std::filesystem::path& file,
                                          const std::vector<std::string>& changes);

// Entry ids as bytes, from the SBinary or ENTRYID shapes.
EntryIdBytes ToBytes(ULONG size, const void* entryId);
// Upper-case hexadecimal text, two digits per byte.
std::string ToHex(const EntryIdBytes& bytes);

// The one-off entry id layout: flags 0, MAPI_ONE_OFF_UID, version 0, the
// flags word (MAPI_ONE_OFF_UNICODE for wide texts), then display name,
// address type and address, each zero-terminated (UTF-16LE when wide, else
// Windows-1252).
EntryIdBytes MakeOneOffEntryId(const std::u16string& displayName, const std::u16string& addressType,
                               const std::u16string& address, bool unicode,
                               bool noRichInfo = false);
struct OneOffRecipient {
    std::u16string displayName;
    std::u16string addressType;
    std::u16string address;
    bool unicode = false;
    bool noRichInfo = false;
};
// False when the bytes are not a one-off entry id.
bool ParseOneOffEntryId(const EntryIdBytes& entryId, OneOffRecipient& recipient);

} // namespace platform::mapi
