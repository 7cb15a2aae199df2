/*
 * Sets up a registry and a mail profile for one test and uninstalls the profile when the object is
 * destroyed. Destruction installs null whatever is installed by then, so two of these objects must
 * not overlap.
 */
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"

#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/sbinary.h"

#include <stdexcept>

namespace tvnDB::outlook_test {

OutlookTestProfile::OutlookTestProfile(const std::string& mailClient)
    : cRegistry(mailClient), cBuilder(platform::mapi::ProfileBuilder::StandardProfile()) {
    // The standard profile makes its stores in this order.
    const auto stores = cBuilder.Stores();
    // Checked before the indexing below. A throw here leaves no profile installed, because
    // installing is the last step.
    if (stores.size() != 3)
        throw std::runtime_error("the standard profile has other stores");
    cPersonal = stores[0];
    cArchive = stores[1];
    cPublic = stores[2];
    platform::mapi::InstallProfile(cBuilder.State());
}

OutlookTestProfile::~OutlookTestProfile() {
    platform::mapi::InstallProfile(nullptr);
}

std::u16string OutlookTestProfile::Text(const EntryIdBytes& id) {
    const std::string hex = platform::mapi::ToHex(id);
    return std::u16string(hex.begin(), hex.end());
}

EntryIdBytes OutlookTestProfile::Bytes(const std::u16string& text) {
    const CSBinary binary(text);
    return EntryIdBytes(binary.lpb, binary.lpb + binary.cb);
}

} // namespace tvnDB::outlook_test
