#include "tessaro/ui/framework/test_support/english_texts.h"

#include "platform/ui/core/test_support/sample_resources.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/ui/framework/display_message.h"

#include <memory>
#include <stdexcept>

namespace tessaro::testing {

namespace {

bool RequireRepositoryResources() {
    if (!platform::testing::UseRepositoryResources())
        throw std::runtime_error("TESSARO_SOURCE_DIR does not lead to the resources");
    return true;
}

} // namespace

EnglishTexts::EnglishTexts() : savedLanguage_(GetLocalization().GetLanguage()) {
    GetLocalization().SetLanguage(1);
    SetCataloguePlaceholders(u"Tolvane", u"Tolvane Sync", u"Outlook", u"Key");
    RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
}

EnglishTexts::~EnglishTexts() {
    ReleaseLocalizedAllocator();
    GetLocalization().SetLanguage(savedLanguage_);
}

PlainDialog::PlainDialog() : CDialogFather(MessageBoxTemplate) {}

EnglishWindows::EnglishWindows() : resources_(RequireRepositoryResources()) { SetApplication(&application); }

EnglishWindows::~EnglishWindows() { SetApplication(nullptr); }

} // namespace tessaro::testing
