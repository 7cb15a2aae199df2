#pragma once

// Builds an Outlook Express store for a test: points the registry's "Store
// Root" at a folder (the registry file is the caller's, see UseRegistryFile)
// and fills the store through its own namespace.

#include "platform/oestore/oe_store_namespace.h"
#include "platform/winmail/test_support/winmail_store_builder.h"

#include <filesystem>
#include <string>

namespace platform::oestore {

class OeStoreBuilder : public winmail::WinMailStoreBuilder {
public:
    explicit OeStoreBuilder(const std::filesystem::path& storeFolder)
        : WinMailStoreBuilder(storeFolder, OutlookExpressLayout()) {}
};

// The registry text that points "Store Root" at the folder.
std::string OeStoreRootRegistryText(const std::filesystem::path& storeFolder);

} // namespace platform::oestore
