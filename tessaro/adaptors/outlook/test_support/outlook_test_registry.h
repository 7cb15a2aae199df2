#pragma once

// A registry of its own for one Outlook test, in a temporary folder: Outlook
// as the default mail client and a default Outlook profile whose account is
// an Exchange account with the connection flags 0x7.

#include "tessaro/adaptors/outlook/outlook_profile_flags.h"
#include "testing/files/temporary_folder.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tvnDB::outlook_test {

// The profile's connection flags as the user left them, and as the engine's
// profile switches them to HTTP first (0x28 set, 0x4 cleared).
inline constexpr std::uint32_t kUserProfileFlags = 0x7;
inline constexpr std::uint32_t kSwitchedProfileFlags = 0x2B;

class OutlookTestRegistry {
public:
    // mailClient: the default value of "Software\Clients\Mail" under
    // HKEY_LOCAL_MACHINE; empty leaves the key out.
    explicit OutlookTestRegistry(const std::string& mailClient = "Microsoft Outlook");
    ~OutlookTestRegistry();
    OutlookTestRegistry(const OutlookTestRegistry&) = delete;
    OutlookTestRegistry& operator=(const OutlookTestRegistry&) = delete;

    // More export text merged in.
    void Seed(const std::string& exportText) const;

    // The Exchange connection flags of the profile as they stand.
    std::uint32_t ProfileFlags() const;
    void SetProfileFlags(std::uint32_t flags) const;
    // The restore marker of the program's key, when there is one.
    std::optional<std::uint32_t> Marker() const;

    const tvn::testfiles::TemporaryFolder& Folder() const { return cFolder; }

private:
    tvn::testfiles::TemporaryFolder cFolder;
};

// The profile calls of the synchronisation engine's Outlook profile, each on
// the profile as it stands in the registry at the time of the call.
OutlookProfileAccess EngineProfileAccess();

} // namespace tvnDB::outlook_test
