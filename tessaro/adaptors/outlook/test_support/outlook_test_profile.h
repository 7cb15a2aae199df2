#pragma once

// The standard stand-in profile installed for one test, with the registry
// of its own that makes Outlook the default mail client: "Personal Folders"
// (Unicode, the default store), "Archive" (8-bit) and "Public Folders".

#include "platform/mapi/mapi_profile.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_registry.h"

#include <string>

namespace tvnDB::outlook_test {

using platform::mapi::EntryIdBytes;
using platform::mapi::StandardFolder;

class OutlookTestProfile {
public:
    explicit OutlookTestProfile(const std::string& mailClient = "Microsoft Outlook");
    ~OutlookTestProfile();
    OutlookTestProfile(const OutlookTestProfile&) = delete;
    OutlookTestProfile& operator=(const OutlookTestProfile&) = delete;

    platform::mapi::ProfileBuilder& Builder() { return cBuilder; }
    const platform::mapi::ProfileBuilder& Builder() const { return cBuilder; }
    const OutlookTestRegistry& Registry() const { return cRegistry; }

    EntryIdBytes Personal() const { return cPersonal; }
    EntryIdBytes Archive() const { return cArchive; }
    EntryIdBytes Public() const { return cPublic; }
    EntryIdBytes Folder(const EntryIdBytes& store, StandardFolder which) const {
        return cBuilder.Folder(store, which);
    }
    // A standard folder of the default store as an id text.
    std::u16string Id(StandardFolder which) const { return Text(Folder(cPersonal, which)); }

    static std::u16string Text(const EntryIdBytes& id);
    static EntryIdBytes Bytes(const std::u16string& text);

private:
    OutlookTestRegistry cRegistry;
    platform::mapi::ProfileBuilder cBuilder;
    EntryIdBytes cPersonal;
    EntryIdBytes cArchive;
    EntryIdBytes cPublic;
};

} // namespace tvnDB::outlook_test
