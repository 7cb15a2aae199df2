#pragma once

// The mail store namespace: folders and messages over a directory tree with
// one "*-%08x.eml" file per message and a small index beside it. The store
// lies where the registry's "Store Root" says (HKEY_CURRENT_USER
// "Software\Microsoft\Windows Mail"), its messages in "Local Folders" below.
//
// Every change is on disk when its call returns. A small index is written
// whole at each change; a large one takes the changed message records in a
// journal beside it ("store.index-journal"), and is written whole again once
// the journal is as large as it, at a folder change, and when the last
// namespace over the store lets go of it.
//
// What callers rely on: store folder 0 is the top, folder 1 "Local Folders"
// and the special folders (inbox, outbox, sent items, deleted items, drafts,
// junk e-mail) are its direct sub-folders, and so are the folders made in
// folder 1 (it stands for the local store's top); folder and message numbers are
// stable while a message stays in its folder; deleting a message or a folder
// outside Deleted Items moves it there (a message under a new number), and
// deleting it inside Deleted Items removes it for good.

#include "platform/mime/mime_message.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::winmail {

using platform::mime::IMimeMessage;
using platform::mime::IStream;
using platform::mime::RefCounted;

using STOREFOLDERID = DWORD;
using MESSAGEID = DWORD;
using HENUMSTORE = void*;

inline constexpr STOREFOLDERID FOLDERID_ROOT = 0;
inline constexpr STOREFOLDERID FOLDERID_LOCAL_STORE = 1;
inline constexpr MESSAGEID MESSAGEID_FIRST = 0xFFFFFFFF;

inline constexpr LONG FOLDER_NOTSPECIAL = -1;
inline constexpr LONG FOLDER_INBOX = 0;
inline constexpr LONG FOLDER_OUTBOX = 1;
inline constexpr LONG FOLDER_SENT = 2;
inline constexpr LONG FOLDER_DELETED = 3;
inline constexpr LONG FOLDER_DRAFT = 4;
inline constexpr LONG FOLDER_JUNK = 6;

inline constexpr DWORD MESSAGE_SIZE_UNKNOWN = 0xFFFFFFFF;
inline constexpr DWORD MSGPROPS_FAST = 0x1;

inline constexpr DWORD MSG_UNREAD = 0x2;
inline constexpr DWORD MSG_UNSENT = 0x8;

inline constexpr HRESULT STORE_E_NOTFOUND = static_cast<HRESULT>(0x80040C02);
inline constexpr HRESULT STORE_E_ALREADYEXISTS = static_cast<HRESULT>(0x80040C03);
// The end of a folder's messages, or of its sub-folders, when the index held
// lines it could not read that may have named more of them: the listing is not
// whole.
inline constexpr HRESULT STORE_E_INDEXDAMAGED = static_cast<HRESULT>(0x80040C0A);

struct FOLDERPROPS {
    DWORD cbSize = sizeof(FOLDERPROPS);
    STOREFOLDERID dwFolderId = 0;
    INT cSubFolders = 0;
    LONG sfType = FOLDER_NOTSPECIAL;
    DWORD cUnread = 0;
    DWORD cMessage = 0;
    CHAR szName[256] = {};
};

// cbMessage: the file's size, MESSAGE_SIZE_UNKNOWN from 4 GiB on;
// priority: 1 high, 3 normal, 5 low (from the message's X-Priority);
// ftReceived: when the message came into its folder. Asked with MSGPROPS_FAST,
// a record holds the number, state, size and time only (no subject, priority
// 3): its message file is not read.
struct MESSAGEPROPS {
    DWORD cbSize = sizeof(MESSAGEPROPS);
    DWORD dwReserved = 0;
    MESSAGEID dwMessageId = 0;
    DWORD dwState = 0;
    DWORD cbMessage = 0;
    DWORD priority = 3;
    LPSTR pszSubject = nullptr; // task memory, freed by FreeMessageProps
    FILETIME ftReceived = {};
};

struct MESSAGEIDLIST {
    DWORD cbSize = sizeof(MESSAGEIDLIST);
    DWORD cMsgs = 0;
    MESSAGEID* prgdwMsgId = nullptr;
};

class MailStore;

// Where a store lies and how its folders stand: the store's folder is the
// "Store Root" value of an HKEY_CURRENT_USER key; the special folders lie
// beside "Local Folders" below folder 0, or inside folder 1.
struct StoreLayout {
    std::u16string registryKey;
    bool specialsInLocalFolders = false;
    std::vector<std::pair<LONG, std::string>> specialFolders;
};
const StoreLayout& WindowsMailLayout();

class IStoreFolder : public RefCounted {
public:
    HRESULT GetFolderProps(DWORD flags, FOLDERPROPS* props);
    HRESULT GetMessageProps(MESSAGEID message, DWORD flags, MESSAGEPROPS* props);
    HRESULT FreeMessageProps(MESSAGEPROPS* props);
    HRESULT DeleteMessages(const MESSAGEIDLIST* list, DWORD reserved, void* progress);
    HRESULT GetFirstMessage(DWORD flags, DWORD mask, MESSAGEID first, MESSAGEPROPS* props,
                            HENUMSTORE* handle);
    HRESULT GetNextMessage(HENUMSTORE handle, DWORD flags, MESSAGEPROPS* props);
    HRESULT GetMessageClose(HENUMSTORE handle);
    // IID_IMimeMessage gives the parsed message, IID_IStream its bytes.
    HRESULT OpenMessage(MESSAGEID message, const IID& iid, void** object);
    // The message as its header block alone gives it, for reading: S_OK when
    // it is one text part (headers, addresses and dates then read as from the
    // whole message; the text and attachments are not there), S_FALSE and no
    // message when its body may hold more: open it whole then.
    HRESULT OpenMessageHeader(MESSAGEID message, IMimeMessage** header);
    HRESULT SaveMessage(const IID& iid, void* message, DWORD flags, MESSAGEID* newId);
    HRESULT MarkMessagesAsRead(BOOL read, DWORD flags, const MESSAGEIDLIST* list);
    HRESULT SetFlags(const MESSAGEIDLIST* list, DWORD state, DWORD mask, DWORD* newState);

    IStoreFolder(std::shared_ptr<MailStore> store, STOREFOLDERID folder);

private:
    std::shared_ptr<MailStore> store_;
    STOREFOLDERID folder_;
};

class IStoreNamespace : public RefCounted {
public:
    // Reads the store's place from the registry and loads (or starts) its index.
    HRESULT Initialize(void* window, DWORD reserved);
    HRESULT OpenSpecialFolder(LONG special, DWORD reserved, IStoreFolder** folder);
    HRESULT OpenFolder(STOREFOLDERID id, DWORD reserved, IStoreFolder** folder);
    HRESULT CreateFolder(STOREFOLDERID parent, LPCSTR name, DWORD reserved, STOREFOLDERID* newId);
    HRESULT RenameFolder(STOREFOLDERID id, DWORD reserved, LPCSTR name);
    HRESULT MoveFolder(STOREFOLDERID id, STOREFOLDERID newParent, DWORD reserved);
    HRESULT DeleteFolder(STOREFOLDERID id, DWORD reserved);
    HRESULT GetFolderProps(STOREFOLDERID id, DWORD reserved, FOLDERPROPS* props);
    HRESULT GetFirstSubFolder(STOREFOLDERID id, FOLDERPROPS* props, HENUMSTORE* handle);
    HRESULT GetNextSubFolder(HENUMSTORE handle, FOLDERPROPS* props);
    HRESULT GetSubFolderClose(HENUMSTORE handle);

    explicit IStoreNamespace(StoreLayout layout = WindowsMailLayout()) : layout_(std::move(layout)) {}

private:
    StoreLayout layout_;
    std::shared_ptr<MailStore> store_;
};

// The priority a message's X-Priority gives (1, 3 or 5), as its record holds it.
DWORD PriorityOf(IMimeMessage* message);

HRESULT CreateStoreNamespace(IStoreNamespace** store);
HRESULT CreateStoreNamespace(const StoreLayout& layout, IStoreNamespace** store);

// Test hook: the next `count` calls of the named method ("SaveMessage",
// "DeleteMessages", "CreateFolder", ...) return `error` and change nothing.
void InjectStoreFailure(const std::string& method, HRESULT error, unsigned count = 1);
void ClearStoreFailures();
// Test hook: how many message records the store's folder queries have stepped
// over so far, in every namespace.
std::size_t MessageRecordSteps();
// Test hook: how many bytes of message files the store has read so far.
std::size_t MessageBytesRead();
// Test hook: how many times the store has opened a message file to read it.
std::size_t MessageFileReads();
// Test hook: how many bytes the store has written to its index so far.
std::size_t IndexBytesWritten();

} // namespace platform::winmail
