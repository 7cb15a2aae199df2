#pragma once

// What the controller's command files share; private to the controller.

namespace tvnSync {
class IProfile;
class ISyncOption;
}

// The message box's Yes.
inline constexpr int AnswerYes = 6;

// The profile manager's current profile and its sync options; null when there is none.
tvnSync::IProfile* CurrentProfile();
tvnSync::ISyncOption* CurrentOptions();

// The given profile, else the current one.
inline tvnSync::IProfile* ProfileOrCurrent(tvnSync::IProfile* profile) {
    return profile ? profile : CurrentProfile();
}

// Tells the user of a failure code through the registered sink (none: nothing).
void Warn(int code);
