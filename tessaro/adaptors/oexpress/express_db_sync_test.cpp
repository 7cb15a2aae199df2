// The Outlook Express mail source bridged as the controller bridges it, synchronised
// with a real own store.

#include "tessaro/adaptors/oexpress/express_db.h"

#include "platform/oestore/test_support/oe_store_builder.h"
#include "tessaro/adaptors/winmail/test_support/mail_store_sync.h"

namespace {

using platform::oestore::OeStoreBuilder;
using tvnDB::CExpressDBv2;

TEST(ExpressSync, MailFoldersAndAttachmentsReachTheStoreAndASecondPassChangesNothing) {
    mail_sync_test::MailFoldersAndAttachmentsReachTheStoreAndASecondPassChangesNothing<
        OeStoreBuilder, CExpressDBv2>();
}

TEST(ExpressSync, MailsComeBackFromTheStoreIntoAnotherOutlookExpressStore) {
    mail_sync_test::MailsComeBackFromTheStoreIntoAnotherStore<OeStoreBuilder, CExpressDBv2>(
        platform::oestore::OeStoreRootRegistryText);
}

} // namespace
