#pragma once

// The Outlook Express store namespace: the same folder index and one ".eml"
// file per message as the Windows Mail store, laid out as Outlook Express
// lays out its store. Folder 0 is the top and holds folder 1, "Local
// Folders", which holds Inbox, Outbox, Sent Items, Deleted Items and Drafts
// (ROOT and folder 1 stand for each other in the mail source, and folders 0
// and 1 are never emptied, so the local folders hang below 1). The store lies
// where HKEY_CURRENT_USER "Software\Microsoft\Outlook Express\5.0" "Store
// Root" says.
//
// What callers rely on: numbers are stable while a message stays in its
// folder; enumerations end with S_FALSE and an empty folder's first message
// is E_FAIL; deleting a message outside Deleted Items moves it there under a
// new number that enumerates last, and inside Deleted Items removes it for
// good; the first DeleteFolder of a folder outside Deleted Items moves it
// there and a second one removes it.

#include "platform/winmail/store_namespace.h"

namespace platform::oestore {

using winmail::FOLDERPROPS;
using winmail::HENUMSTORE;
using winmail::IStoreFolder;
using winmail::IStoreNamespace;
using winmail::MESSAGEID;
using winmail::MESSAGEIDLIST;
using winmail::MESSAGEPROPS;
using winmail::STOREFOLDERID;
using winmail::StoreLayout;

using winmail::FOLDER_DELETED;
using winmail::FOLDER_DRAFT;
using winmail::FOLDER_INBOX;
using winmail::FOLDER_NOTSPECIAL;
using winmail::FOLDER_OUTBOX;
using winmail::FOLDER_SENT;
using winmail::FOLDERID_LOCAL_STORE;
using winmail::FOLDERID_ROOT;
using winmail::MESSAGEID_FIRST;
using winmail::MSG_UNREAD;
using winmail::MSG_UNSENT;
using winmail::STORE_E_INDEXDAMAGED;
using winmail::STORE_E_NOTFOUND;

using winmail::ClearStoreFailures;
using winmail::InjectStoreFailure;

const StoreLayout& OutlookExpressLayout();

// A namespace of the Outlook Express layout; Initialize opens the store.
HRESULT CreateStoreNamespace(IStoreNamespace** store);

} // namespace platform::oestore
