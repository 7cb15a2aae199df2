// Renders the program's windows to PNG files, offscreen, in English, Arabic
// and Japanese:
//
//   tessaro_render_windows <folder>
//
// writes message_box_<language>.png, sync_progress_<language>.png,
// about_box_<language>.png and keypad_<language>.png there, and controls_english.png
// and controls_arabic.png (the program's custom-drawn controls). The message box's and
// the about box's Arabic texts are given here; the progress window reads the Arabic
// catalogue. Arabic windows are laid out right to left.

#include "platform/ui/core/resources.h"
#include "platform/ui/mfc/standard_controls.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/items/folder.h"
#include "tessaro/ui/framework/about_box.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/pin_code_dialog.h"
#include "tessaro/ui/framework/progress_window.h"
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
    int progressCatalogue;
    // The folders the progress window shows.
    const char16_t* folders[3];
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
        case 561:
            return u"موافق";
        case 914:
            return u"Tolvane Sync™";
        case 915:
            return u"مزامنة بياناتك الشخصية ونسخها احتياطيًا.";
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

// Mid-run: the first of two phases done, the second half done, a few lines
// logged, one of them failed.
bool RenderSyncProgress(platform::QtPresenter& presenter, const Language& language,
                        const std::filesystem::path& file) {
    GetLocalization().SetLanguage(language.progressCatalogue);
    CProgress progress(1, 1, 0, 1, nullptr);
    if (!progress.Create(ProgressTemplate))
        return false;
    if (language.rightToLeft)
        progress.SetRightToLeftLayout(true);
    progress.SetPhaseWeights(100, 100, 0);
    progress.SetPhase(1);
    progress.SetMax(LONG{10});
    for (int step = 0; step < 10; ++step)
        progress.IncrementBar();
    progress.SetPhase(2);
    progress.SetMax(LONG{4});
    progress.IncrementBar();
    progress.IncrementBar();
    const int actions[] = {1, 0x20002, 1};
    for (int i = 0; i < 3; ++i) {
        tvnItem::CFolder folder;
        folder.SetcNom(language.folders[i]);
        progress.GetLog().AddAction(i == 1 ? 0x10011 : 0, actions[i], folder);
    }
    progress.SetTitle(language.folders[2]);
    progress.ShowWindow(SW_SHOW);
    const bool written = presenter.RenderToPng(progress.GetSafeHwnd(), file);
    progress.DestroyWindow();
    return written;
}

bool RenderAboutBox(platform::QtPresenter& presenter, const Language& language, const std::filesystem::path& file) {
    GetLocalization().SetLanguage(language.catalogue != 0 ? language.catalogue : 1);
    CAbout about;
    if (!about.Create(CAbout::IDD))
        return false;
    if (language.rightToLeft) {
        about.SetRightToLeftLayout(true);
        about.PlaceOkRightToLeft();
    }
    about.ShowWindow(SW_SHOW);
    const bool written = presenter.RenderToPng(about.GetSafeHwnd(), file);
    about.DestroyWindow();
    return written;
}

bool RenderKeypad(platform::QtPresenter& presenter, const Language& language, const std::filesystem::path& file) {
    GetLocalization().SetLanguage(language.catalogue != 0 ? language.catalogue : 1);
    CPinCodeDialog pad(nullptr, nullptr, nullptr);
    if (!pad.Create(CPinCodeDialog::IDD))
        return false;
    if (language.rightToLeft)
        pad.SetRightToLeftLayout(true);
    const bool written = presenter.RenderToPng(pad.GetSafeHwnd(), file);
    pad.DestroyWindow();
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
    SetBrandingDealer(std::make_unique<TolvaneProBranding>(1, false));
    const Language languages[] = {
        {"english", 1, false, 1, {u"Contacts", u"Calendar", u"Documents\\Reports 2026"}},
        {"arabic", 0, true, 9, {u"جهات الاتصال", u"التقويم", u"المستندات\\تقارير 2026"}},
        {"japanese", 6, false, 6, {u"連絡先", u"カレンダー", u"ドキュメント\\報告書 2026"}},
    };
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
        const auto about = folder / (std::string("about_box_") + language.name + ".png");
        if (!RenderAboutBox(presenter, language, about)) {
            std::cerr << "cannot write " << about << "\n";
            ++failures;
        }
        const auto keypad = folder / (std::string("keypad_") + language.name + ".png");
        if (!RenderKeypad(presenter, language, keypad)) {
            std::cerr << "cannot write " << keypad << "\n";
            ++failures;
        }
        const auto progressFile = folder / (std::string("sync_progress_") + language.name + ".png");
        if (!RenderSyncProgress(presenter, language, progressFile)) {
            std::cerr << "cannot write " << progressFile << "\n";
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
