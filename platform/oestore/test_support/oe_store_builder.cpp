/*
 * Delegates to the shared winmail registry text function, supplying the Outlook Express layout.
 */
#include "platform/oestore/test_support/oe_store_builder.h"

namespace platform::oestore {

std::string OeStoreRootRegistryText(const std::filesystem::path& storeFolder) {
    return winmail::StoreRootRegistryText(storeFolder, OutlookExpressLayout());
}

} // namespace platform::oestore
