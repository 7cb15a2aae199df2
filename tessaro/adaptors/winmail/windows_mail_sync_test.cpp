// The Windows Mail source bridged as the controller bridges it, synchronised
// with a real own store.

#include "tessaro/adaptors/winmail/windows_mail_db.h"

#include "platform/winmail/test_support/winmail_store_builder.h"
#include "tessaro/adaptors/winmail/test_support/mail_store_sync.h"

namespace {

using platform::winmail::WinMailStoreBuilder;
using tvnDB::CWindowsMailDB;

std::string WindowsMailRootText(const std::filesystem::path& folder) {
    return platform::winmail::StoreRootRegistryText(folder);
}

TEST(WindowsMailSync, MailFoldersAndAttachmentsReachTheStoreAndASecondPassChangesNothing) {
    mail_sync_test::MailFoldersAndAttachmentsReachTheStoreAndASecondPassChangesNothing<
        WinMailStoreBuilder, CWindowsMailDB>();
}

TEST(WindowsMailSync, MailsComeBackFromTheStoreIntoAnotherWindowsMailStore) {
    mail_sync_test::MailsComeBackFromTheStoreIntoAnotherStore<WinMailStoreBuilder, CWindowsMailDB>(
        WindowsMailRootText);
}

} // namespace
