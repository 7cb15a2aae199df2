#pragma once

// While the Outlook source is open, the Exchange connection flags of the
// user's Outlook profile are switched to HTTP first; closing puts the user's
// value back. The user's value is also kept in a restore marker in the
// program's own registry key, written through to disk, so that a run that
// ends without closing (a crash, a kill) has it put back at the next start
// instead of leaving the profile changed for good.
//
// The profile itself belongs to the synchronisation engine; whoever creates
// the source hands over the two profile calls.

#include <cstdint>
#include <functional>

namespace tvnDB {

struct OutlookProfileAccess {
    // Switches the flags and answers the user's value.
    std::function<std::uint32_t()> SetHTTPFirstFlags;
    std::function<void(std::uint32_t)> RestoreHTTPFlags;

    bool IsSet() const { return SetHTTPFirstFlags && RestoreHTTPFlags; }
};

// The key below HKEY_CURRENT_USER and the value that hold the marker.
inline constexpr char16_t kProfileMarkerKey[] = u"Software\\Tolvane\\Pingrel\\Outlook";
inline constexpr char16_t kProfileMarkerValue[] = u"SavedProfileFlags";

// Every open source of the process shares one switch: the first one
// switches, the last one to close restores.
class OutlookProfileFlags {
public:
    // Puts back a value that a previous run left in the marker (unless a
    // source of this process holds the switch), then switches the flags.
    // Answers the user's value.
    static std::uint32_t Override(const OutlookProfileAccess& access);
    // Undoes one Override; the last one puts the value back and removes the
    // marker.
    static void Restore(const OutlookProfileAccess& access);
    // For the program's start: puts back a value left by a previous run.
    // Answers whether there was one.
    static bool RestoreAfterCrash(const OutlookProfileAccess& access);
};

} // namespace tvnDB
