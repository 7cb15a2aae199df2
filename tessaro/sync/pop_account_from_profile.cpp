/*
 * Copies the incoming-mail settings of a mail-client profile into a POP account record, turning
 * text into Windows-1252, numbers and 0/1 flags on the way.
 */
#include "tessaro/sync/pop_account_from_profile.h"

#include "platform/text/encoding.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace tvnSync {

namespace {

constexpr long long SecondsPerDay = 86400;

int LeadingDecimal(const std::u16string& text) {
    return std::atoi(platform::Utf16ToUtf8(text).c_str());
}

} // namespace

// The most is 2147483647 / 86400 = 24855 days; 24856 would need 2147558400 seconds. Negative days
// give 0.
int KeepSeconds(long long days) {
    const long long most = std::numeric_limits<int>::max() / SecondsPerDay;
    return static_cast<int>(std::clamp<long long>(days, 0, most) * SecondsPerDay);
}

bool FillPOPAccountFromProfile(const CMailerProfile& profile, CPOPAccountItem& record) {
    const std::string name = platform::Utf16ToWindows1252(profile.GetDisplayName());
    // Tested before the first setter, so a refused profile leaves the record untouched.
    if (name.empty())
        return false;
    record.SetcAccountName(name);
    record.SetcServerName(platform::Utf16ToWindows1252(profile.GetPOP3_Server()));
    record.SetcPort(LeadingDecimal(profile.GetPOP3_Port()));
    record.SetcUserName(platform::Utf16ToWindows1252(profile.GetPOP3_User()));
    const std::u16string ssl = profile.GetPOP3_UseSSL();
    // Only a leading number of exactly 1 turns SSL on; empty text or "2" gives 0.
    record.SetcSSLFlag(!ssl.empty() && LeadingDecimal(ssl) == 1 ? 1 : 0);
    record.SetLeaveOnServer(profile.GetPOP3_LeaveOnServer() ? 1 : 0);
    record.SetRemoveAfterTrash(profile.GetPOP3_DeleteOnDeleteTrash() ? 1 : 0);
    record.SetRemoveAfterXDay(KeepSeconds(profile.GetPOP3_DeleteAfterNDays()));
    return true;
}

} // namespace tvnSync
