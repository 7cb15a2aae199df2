/*
 * Supplies the registry key and special folder names that turn the shared Windows Mail store code
 * into an Outlook Express store. The layout is a function-local static, so the reference handed to
 * winmail::CreateStoreNamespace stays valid after the call.
 */
#include "platform/oestore/oe_store_namespace.h"

namespace platform::oestore {

const StoreLayout& OutlookExpressLayout() {
    static const StoreLayout layout{u"Software\\Microsoft\\Outlook Express\\5.0",
                                    true,
                                    {{FOLDER_INBOX, "Inbox"},
                                     {FOLDER_OUTBOX, "Outbox"},
                                     {FOLDER_SENT, "Sent Items"},
                                     {FOLDER_DELETED, "Deleted Items"},
                                     {FOLDER_DRAFT, "Drafts"}}};
    return layout;
}

HRESULT CreateStoreNamespace(IStoreNamespace** store) {
    return winmail::CreateStoreNamespace(OutlookExpressLayout(), store);
}

} // namespace platform::oestore
