#include "platform/mapi/mapi_profile.h"

#include "platform/mapi/profile_state.h"

#include <fstream>

namespace platform::mapi {

bool SaveProfile(const ProfileBuilder&, const std::filesystem::path&) {
    return false;
}

std::shared_ptr<ProfileState> LoadProfile(const std::filesystem::path&) {
    return nullptr;
}

} // namespace platform::mapi
