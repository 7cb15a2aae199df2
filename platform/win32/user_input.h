#pragma once

// When the user last typed or moved the pointer, in the shape of the system's
// GetLastInputInfo: a tick count on GetTickCount's clock.
//
// Linux keeps no one such time. What a process of the user may read without
// privileges: the idle hint of the user's login sessions, which desktops report
// to the login manager (read through "loginctl", as no D-Bus library is linked),
// and the user's terminals, which the kernel stamps as it reads their input
// (what `w` shows as idle). The most recent of them counts.

#include "platform/win32/types.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

struct LASTINPUTINFO {
    UINT cbSize;
    DWORD dwTime;
};
using PLASTINPUTINFO = LASTINPUTINFO*;

// FALSE with ERROR_INVALID_PARAMETER for a wrong size, or ERROR_NOT_FOUND when no
// source knows of any input.
BOOL GetLastInputInfo(PLASTINPUTINFO info);

namespace platform {

// Milliseconds since the user's last input; none when unknown.
using InputIdleSource = std::function<std::optional<std::uint64_t>()>;
// Tests give their own; an empty function restores the system's.
void SetInputIdleSourceForTests(InputIdleSource source);

// The system's: the least idle time of the sources below.
std::optional<std::uint64_t> SystemInputIdleMilliseconds();

// Since the newest access time among the terminals under `devices` ("pts/N",
// "ttyN") that `user` owns, at `nowMs` (UTC milliseconds since 1970).
std::optional<std::uint64_t> TerminalIdleMilliseconds(const std::filesystem::path& devices,
                                                      uid_t user, std::int64_t nowMs);

// From "loginctl show-user" lines "IdleHint=yes|no" and "IdleSinceHint=<UTC
// microseconds>": 0 when not idle, the time since the hint when idle, none
// when the answer says neither.
std::optional<std::uint64_t> ParseSessionIdleHint(std::string_view answer, std::int64_t nowMs);

} // namespace platform
