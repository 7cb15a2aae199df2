/*
 * Decides whether a mailer kind counts as installed, consulting the registry only for kind 2 on
 * Windows versions before 6.
 */
#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "platform/registry/registry.h"
#include "platform/win32/system_info.h"

namespace tvnDB {

bool CMAPIDBv2::IsMailerInstalled(int pKind) {
    constexpr int OutlookExpress = 2;
    if (pKind != OutlookExpress || platform::CurrentWindowsVersion().major >= 6)
        return true;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                      u"SOFTWARE\\Microsoft\\Active Setup\\Installed Components\\>{881dd1c5-3dcf-431b-b061-f3f88e8be88a}",
                      0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD installed = 0;
    DWORD size = sizeof installed;
    const LONG read = RegQueryValueExW(key, u"IsInstalled", nullptr, nullptr, reinterpret_cast<BYTE*>(&installed), &size);
    RegCloseKey(key);
    // RegQueryValueExW rewrites size with the length it stored, so a value shorter than four bytes
    // counts as not installed, as does a zero.
    return read == ERROR_SUCCESS && size == sizeof installed && installed != 0;
}

} // namespace tvnDB
