#pragma once

namespace tvnSync {
class IProfile;
}

// The profile manager's current profile; null when there is none.
tvnSync::IProfile* CurrentProfile();
