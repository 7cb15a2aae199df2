#pragma once

// The first POP account of a profile, taken from the PC's mail-client profile so that the
// user need not type the incoming-mail settings again.

#include "tessaro/items/pop_account_item.h"
#include "tessaro/sync/mailer_profile.h"

namespace tvnSync {

// Fills the record from the mail-client profile; false, and no record, when the profile's
// display name is empty. Password, inbox name and inbox id stay empty.
bool FillPOPAccountFromProfile(const CMailerProfile& profile, CPOPAccountItem& record);

// The account keeps its delay in seconds in a signed int: more days than it holds keep the
// longest delay it can, not a wrapped short one that would take the mail off the server early.
int KeepSeconds(long long days);

} // namespace tvnSync
