/*
 * Switches the profile's connection flags for as long as at least one source is open, and puts the
 * user's value back afterwards. A count of holders and the saved value are shared by the whole
 * process under one lock; the first holder switches and the last one restores. The same value goes
 * into the registry as a marker, which is removed only after a restore has succeeded. A marker
 * found while there are no holders therefore stands for a switch that was not undone, and it is
 * dealt with before a new switch.
 */
#include "tessaro/adaptors/outlook/outlook_profile_flags.h"

#include "platform/registry/registry.h"
#include "tessaro/toolbox/trace_log.h"

#include <mutex>
#include <optional>

namespace tvnDB {

namespace {

std::mutex switchLock;
// Guarded by switchLock, like heldValue, which has a meaning only while this is above 0.
int holders = 0;
std::uint32_t heldValue = 0;

std::optional<std::uint32_t> ReadMarker() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProfileMarkerKey, 0, KEY_READ, &key) != 0)
        return std::nullopt;
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    const LONG result = RegQueryValueExW(key, kProfileMarkerValue, nullptr, &type,
                                         reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    // A value of another type or size counts as no marker, so that stray data is not written into
    // the profile.
    if (result != 0 || type != REG_DWORD || size != sizeof(value))
        return std::nullopt;
    return value;
}

// Flushed, so that it survives the run ending at any moment after.
bool WriteMarker(std::uint32_t value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kProfileMarkerKey, 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) != 0)
        return false;
    const DWORD data = value;
    const LONG result = RegSetValueExW(key, kProfileMarkerValue, 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&data), sizeof(data));
    const LONG flushed = result == 0 ? RegFlushKey(key) : result;
    RegCloseKey(key);
    return flushed == 0;
}

void RemoveMarker() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kProfileMarkerKey, 0, KEY_WRITE, &key) != 0)
        return;
    // Only the value goes; the key stays, along with anything else stored in it.
    RegDeleteValueW(key, kProfileMarkerValue);
    RegCloseKey(key);
}

// Callers hold switchLock and have checked that there are no holders. False means either that
// there was no marker or that the restore failed.
bool RestoreLeftValue(const OutlookProfileAccess& access) {
    const auto left = ReadMarker();
    if (!left)
        return false;
    TraceWrite(20, u"OutlookProfileFlags restoring the value of a run that did not close <0x%.08x>",
               *left);
    // The profile calls are the engine's, which reports by exceptions: one
    // that fails keeps the marker for the next start.
    try {
        access.RestoreHTTPFlags(*left);
    } catch (...) {
        TraceWrite(10, u"OutlookProfileFlags could not restore the value of a run that did not close");
        return false;
    }
    RemoveMarker();
    return true;
}

} // namespace

std::uint32_t OutlookProfileFlags::Override(const OutlookProfileAccess& access) {
    if (!access.IsSet())
        return 0;
    const std::lock_guard lock(switchLock);
    if (holders > 0) {
        ++holders;
        return heldValue;
    }
    // Must run before the switch: with the flags still switched from an earlier run, the call
    // below would answer the switched value as the user's.
    RestoreLeftValue(access);
    try {
        heldValue = access.SetHTTPFirstFlags();
    } catch (...) {
        TraceWrite(10, u"OutlookProfileFlags could not switch the profile");
        return 0;
    }
    // A failed write does not stop the switch: heldValue still serves a normal close, and only the
    // recovery after a crash depends on the marker.
    if (!WriteMarker(heldValue))
        TraceWrite(10, u"OutlookProfileFlags could not write the restore marker");
    holders = 1;
    return heldValue;
}

void OutlookProfileFlags::Restore(const OutlookProfileAccess& access) {
    if (!access.IsSet())
        return;
    const std::lock_guard lock(switchLock);
    if (holders == 0)
        return;
    if (--holders > 0)
        return;
    try {
        // The profile comes first and the marker second. If this throws, the count is already 0
        // and the marker remains, so the next Override or program start tries again.
        access.RestoreHTTPFlags(heldValue);
    } catch (...) {
        TraceWrite(10, u"OutlookProfileFlags could not restore the profile; the marker stays");
        return;
    }
    RemoveMarker();
}

bool OutlookProfileFlags::RestoreAfterCrash(const OutlookProfileAccess& access) {
    if (!access.IsSet())
        return false;
    const std::lock_guard lock(switchLock);
    // With a holder present the marker belongs to the live switch, and restoring it would undo
    // that switch under an open source.
    if (holders > 0)
        return false;
    return RestoreLeftValue(access);
}

} // namespace tvnDB
