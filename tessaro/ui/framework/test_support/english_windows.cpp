/*
 * Brings up the resources, the English texts and the application object for one test, and
 * withdraws the application, the allocator and the language in reverse order.
 */
#include "tessaro/ui/framework/test_support/english_windows.h"

#include "platform/ui/core/test_support/sample_resources.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"

#include <memory>
#include <stdexcept>

EnglishWindows::EnglishWindows() {
    // This comes first because a throwing constructor gets no destructor call, so no shared state
    // may have changed yet.
    if (!platform::testing::UseRepositoryResources())
        throw std::runtime_error("TESSARO_SOURCE_DIR does not lead to the resources");
    savedLanguage_ = GetLocalization().GetLanguage();
    GetLocalization().SetLanguage(1);
    SetCataloguePlaceholders(u"Tolvane", u"Tolvane Sync", u"Outlook", u"Key");
    RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
    SetApplication(&application);
}

EnglishWindows::~EnglishWindows() {
    SetApplication(nullptr);
    ReleaseLocalizedAllocator();
    GetLocalization().SetLanguage(savedLanguage_);
}
