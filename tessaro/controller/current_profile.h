#pragma once

namespace tvnSync {
class IProfile;
class ISyncOption;
}

// The profile manager's current profile and its sync options; null when there is none.
tvnSync::IProfile* CurrentProfile();
tvnSync::ISyncOption* CurrentOptions();

// The given profile, else the current one.
inline tvnSync::IProfile* ProfileOrCurrent(tvnSync::IProfile* profile) {
    return profile ? profile : CurrentProfile();
}
