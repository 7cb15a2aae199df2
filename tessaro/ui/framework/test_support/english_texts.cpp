/*
 * Puts the English texts and a text allocator in place on construction and withdraws the allocator
 * and restores the language on destruction.
 */
#include "tessaro/ui/framework/test_support/english_texts.h"

#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/ui/framework/display_message.h"

#include <memory>

namespace tessaro::testing {

// The old language is read before the body selects 1, so the destructor can restore it.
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

} // namespace tessaro::testing
