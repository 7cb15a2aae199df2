#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"

#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/sbinary.h"

#include <stdexcept>
#include <variant>

namespace tvnDB::outlook_test {

OutlookTestProfile::OutlookTestProfile(const std::string& mailClient)
    : cRegistry(mailClient), cBuilder(platform::mapi::ProfileBuilder::StandardProfile()) {
    for (const EntryIdBytes& store : cBuilder.Stores()) {
        const auto name = cBuilder.Get(store, PR_DISPLAY_NAME_W);
        const auto* text = std::get_if<std::u16string>(&name);
        if (text == nullptr)
            continue;
        if (*text == u"Personal Folders")
            cPersonal = store;
        else if (*text == u"Archive")
            cArchive = store;
        else if (*text == u"Public Folders")
            cPublic = store;
    }
    if (cPersonal.empty() || cArchive.empty() || cPublic.empty())
        throw std::runtime_error("the standard profile lacks a store");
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
