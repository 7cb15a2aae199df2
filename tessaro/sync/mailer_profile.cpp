/*
 * Chooses the reader class for a mail-client kind; the caller owns the new object, which has its
 * account already read.
 */
#include "tessaro/sync/mailer_profile.h"

#include "tessaro/sync/express_profile.h"
#include "tessaro/sync/outlook_profile.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/windows_mail_profile.h"

namespace tvnSync {

std::unique_ptr<CMailerProfile> MailClientReaderOf(int kind) {
    switch (kind) {
    // Exchange shares Outlook's reader, which recognises such accounts by class id.
    case MailClientOutlook:
    case MailClientExchange:
        return std::make_unique<COutlookProfile>();
    case MailClientOutlookExpress:
        return std::make_unique<CExpressProfile>();
    case MailClientWindowsMail:
        return std::make_unique<CWindowsMailProfile>();
    default:
        return nullptr;
    }
}

} // namespace tvnSync
