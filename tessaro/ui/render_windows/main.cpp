// Renders the program's windows to PNG files, offscreen, in English, Arabic
// and Japanese:
//
//   tessaro_render_windows <folder>
//
// writes message_box_<language>.png there, and controls_english.png and
// controls_arabic.png (the program's custom-drawn controls). Arabic is not among the catalogue's
// languages, so its texts are given here and the window is laid out right to left.

#include "platform/ui/core/resources.h"
#include "platform/ui/mfc/standard_controls.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/render_windows/controls_sample.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

namespace {

struct Language {
    const char* name;
    int catalogue; // 0: texts given below
    bool rightToLeft;
};

// The Arabic captions, for the language the catalogue lacks.
class ArabicTexts : public LocalizedAllocator {
public:
    std::u16string GetMessageText(int id) override {
        switch (id) {
        case 566:
            return u"نعم";
        case 560:
            return u"لا";
        case 545:
            return u"إلغاء";
        case 1161:
            return u"لقد قرأت هذه الرسالة.";
        default:
            return LocalizedAllocator::GetMessageText(id);
        }
    }
};

bool RenderMessageBox(platform::QtPresenter& presenter, const Language& language,
                      const std::filesystem::path& file) {
    std::u16string text;
    if (language.catalogue != 0) {
        GetLocalization().SetLanguage(language.catalogue);
        text = GetLocalizedAllocator()->GetErrorText(0x10011) + u" " +
               GetLocalizedAllocator()->GetErrorText(0x10013);
    } else {
        GetLocalization().SetLanguage(1);
        text = u"تعذر العثور على العنصر المطلوب. تحقق من الاتصال بالشبكة ثم حاول مرة أخرى، أو اتصل بمسؤول النظام إذا استمرت المشكلة.";
    }
    CDisplayMessage box(3, text, u"0x00010011", nullptr);
    box.SetRequireAcknowledgement(true);
    if (!box.Create(MessageBoxTemplate))
        return false;
    if (language.rightToLeft)
        box.SetRightToLeftLayout(true);
    box.ShowWindow(SW_SHOW);
    const bool written = presenter.RenderToPng(box.GetSafeHwnd(), file);
    box.DestroyWindow();
    return written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (const char* source = std::getenv("TESSARO_SOURCE_DIR"))
        platform::SetResourceFolder(std::filesystem::path(source) / "resources");
    SetCataloguePlaceholders(u"Tolvane", u"Tolvane Sync", u"Outlook", u"Key");
    platform::QtPresenter presenter;
    platform::RegisterStandardControls();
    const Language languages[] = {{"english", 1, false}, {"arabic", 0, true}, {"japanese", 6, false}};
    int failures = 0;
    for (const Language& language : languages) {
        ReleaseLocalizedAllocator();
        if (language.catalogue != 0)
            RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
        else
            RegisterLocalizedAllocator(std::make_unique<ArabicTexts>());
        const auto file = folder / (std::string("message_box_") + language.name + ".png");
        if (!RenderMessageBox(presenter, language, file)) {
            std::cerr << "cannot write " << file << "\n";
            ++failures;
        }
    }
    ReleaseLocalizedAllocator();
    for (const bool arabic : {false, true}) {
        const auto file = folder / (std::string("controls_") + (arabic ? "arabic" : "english") + ".png");
        if (!RenderControlsSample(presenter, arabic, file)) {
            std::cerr << "cannot write " << file << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
