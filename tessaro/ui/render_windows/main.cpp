// Renders the program's windows to PNG files, in English, Arabic and Japanese:
//
//   tessaro_render_windows <folder>
//
// writes message_box_<language>.png, tray_menu_<language>.png (the icon's menu
// while the windows show), tray_menu_hidden_<language>.png (while they are
// hidden), sync_progress_<language>.png, copy_progress_<language>.png (the
// progress dialog of a copy), about_box_<language>.png and
// keypad_<language>.png, password_dialog_, pop_account_, contact_picker_ and
// export_dialog_<language>.png (and these five again with the program's skin, as
// <name>_skinned_<language>.png) there, and controls_english.png and controls_arabic.png
// (the program's custom-drawn controls), and lists_<language>.png and
// lists_skinned_<language>.png (the navigation bar, folder tree and mail list), and
// month_calendar_ and month_calendar_skinned_<language>.png, and the main window with a
// menu open: main_window_options_menu_, main_window_folder_menu_ and
// main_window_synchronize_menu_<language>.png, and its home page with an online account
// (main_window_online_<language>.png, the stand-in plug-in where the build has it).
// Offscreen unless QT_QPA_PLATFORM names
// another platform (xcb under Xvfb). The message box's, the tray menu's and the
// about box's Arabic texts are given here; the progress window reads the Arabic
// catalogue. Arabic windows are laid out right to left.

#include "platform/ui/core/menu.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/mfc/standard_controls.h"
#include "platform/ui/qt/popup_menus.h"
#include "platform/ui/qt/picture_tool.h"
#include "platform/ui/qt/qt_presenter.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/app_services/tolvane_font.h"
#include "tessaro/items/folder.h"
#include "tessaro/ui/framework/about_box.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/pin_code_dialog.h"
#include "tessaro/ui/framework/progress_window.h"
#include "tessaro/ui/framework/simple_progress_dialog.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/framework/tray_dialog.h"
#include "tessaro/ui/render_windows/controls_sample.h"
#include "tessaro/ui/render_windows/dialogs_samples.h"
#include "tessaro/ui/render_windows/lists_sample.h"
#include "tessaro/ui/render_windows/main_window_samples.h"
#include "tessaro/ui/render_windows/main_window_commands_samples.h"
#include "tessaro/ui/render_windows/main_window_online_samples.h"
#include "tessaro/ui/render_windows/main_window_menus_samples.h"
#include "tessaro/ui/render_windows/item_windows_samples.h"
#include "tessaro/ui/render_windows/setup_samples.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

namespace {

// One round of the loop in main. Catalogue 0 means captions from ArabicTexts over catalogue 1,
// while progressCatalogue is a real catalogue code; that is why Arabic has 0 in one and 9 in the
// other, and English and Japanese have the same number in both.
struct Language {
    const char* name;
    int catalogue; // 0: texts given below
    bool rightToLeft;
    std::u16string_view fullStop; // what ends a sentence before the next one
    int progressCatalogue;
    // The folders the progress window shows.
    const char16_t* folders[3];
};

// The Arabic captions, for the language the catalogue lacks.
class ArabicTexts : public LocalizedAllocator {
public:
    // Replaces only the captions that the rendered windows need. Another id falls through to the
    // base class and comes out in the current catalogue language, so a caption missing from this
    // list shows up in the Arabic picture in that language. Error texts are not overridden here,
    // which is why SampleMessage carries its own Arabic text.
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
        case 1638:
            return u"إخفاء Tolvane Sync";
        case 563:
            return u"إظهار Tolvane Sync";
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

// Knows the ASCII marks and the full-width ones, since the joined texts may be English or
// Japanese.
bool EndsSentence(char16_t last) {
    return last == u'.' || last == u'!' || last == u'?' || last == u'。' || last == u'！' || last == u'？';
}

// Two catalogue texts as one message: a full stop between them where the first lacks one.
void TrimEnd(std::u16string& text) {
    // Drops trailing blanks and line breaks, so that the last character tested afterwards is the
    // real end of the text. Text made of blanks alone becomes empty.
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\n' || text.back() == u'\r'))
        text.pop_back();
}

// Joins two sentences with the right stop and spacing. "Not found" and "Try again" become "Not
// found. Try again." with a Latin stop, while a Japanese pair is joined by its own stop without a
// space. Both texts come by value because they are trimmed and extended in place. fullStop must
// not be empty, as its last character is read.
std::u16string JoinSentences(std::u16string first, std::u16string second, std::u16string_view fullStop) {
    TrimEnd(first);
    TrimEnd(second);
    // Nothing to join. This also protects the back() call below, which needs at least one
    // character; the second text is returned as it is, with no stop added.
    if (first.empty())
        return second;
    if (!EndsSentence(first.back()))
        first += fullStop;
    if (fullStop.back() == u'.')
        first += u' ';
    first += second;
    // The check for an empty second text matters: after a Latin stop, first now ends in a space,
    // which would not count as a sentence end and would gain a second stop.
    if (!second.empty() && !EndsSentence(first.back()))
        first += fullStop;
    return first;
}

// Catalogue 0 has no error texts of its own, so the message is written out here. Otherwise two
// error texts are joined, which gives a message long enough to wrap.
std::u16string SampleMessage(const Language& language) {
    if (language.catalogue == 0)
        return u"تعذر العثور على العنصر المطلوب. تحقق من الاتصال بالشبكة ثم حاول مرة أخرى، أو اتصل بمسؤول "
               u"النظام إذا استمرت المشكلة.";
    return JoinSentences(GetLocalizedAllocator()->GetErrorText(0x10011),
                         GetLocalizedAllocator()->GetErrorText(0x10013), language.fullStop);
}

// Uses the language that is current when it is called, unlike the other dialogs here, which set
// their own. The caller therefore has to run it before a progress window switches to
// progressCatalogue. The text matches the code 0x00010011 shown with it, since the first sentence
// is the catalogue's text for that error.
bool RenderMessageBox(platform::QtPresenter& presenter, const Language& language,
                      const std::filesystem::path& file) {
    CDisplayMessage box(3, SampleMessage(language), u"0x00010011", nullptr);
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

// The icon's menu as a right click shows it, before and after hiding the windows.
bool RenderTrayMenus(const Language& language, const std::filesystem::path& folder) {
    // The tray dialog is a single shared object: it is created here, fetched through its getter
    // and destroyed at the end, so each language starts with a new one whose menu has that
    // language's captions.
    CTrayDialog::CreateTrayDialog();
    CTrayDialog* tray = CTrayDialog::GetTrayDialog();
    if (tray == nullptr)
        return false;
    if (language.rightToLeft)
        tray->SetRightToLeftLayout(true);
    HMENU menu = tray->GetTrayMenu();
    // The third argument makes 0 a position, so the first entry becomes the default one. The call
    // is repeated after HideToTray, since the same menu is then drawn a second time in its other
    // state.
    SetMenuDefaultItem(menu, 0, TRUE);
    bool written = platform::RenderMenuToPng(menu, tray->GetSafeHwnd(),
                                             folder / (std::string("tray_menu_") + language.name + ".png"));
    tray->HideToTray();
    SetMenuDefaultItem(menu, 0, TRUE);
    // The rendering stands to the left of &&, so the second picture is made even when the first
    // one failed. The answer is true only if both were written.
    written = platform::RenderMenuToPng(menu, tray->GetSafeHwnd(),
                                        folder / (std::string("tray_menu_hidden_") + language.name + ".png")) &&
              written;
    CTrayDialog::DestroyTrayDialog();
    return written;
}

// Mid-run: the first of two phases done, the second half done, a few lines
// logged, one of them failed.
bool RenderSyncProgress(platform::QtPresenter& presenter, const Language& language,
                        const std::filesystem::path& file) {
    // Progress windows read a real catalogue, so this moves the global language to
    // progressCatalogue and leaves it there. Windows rendered later have to set their own language
    // again.
    GetLocalization().SetLanguage(language.progressCatalogue);
    CProgress progress(1, 1, 0, 1, nullptr);
    if (!progress.Create(ProgressTemplate))
        return false;
    if (language.rightToLeft)
        progress.SetRightToLeftLayout(true);
    // The first two phases weigh the same and the third nothing. Phase 1 gets all 10 of its steps
    // and phase 2 gets 2 of 4, so by these weights 150 of 200, or three quarters, is done.
    progress.SetPhaseWeights(100, 100, 0);
    progress.SetPhase(1);
    progress.SetMax(LONG{10});
    for (int step = 0; step < 10; ++step)
        progress.IncrementBar();
    progress.SetPhase(2);
    progress.SetMax(LONG{4});
    progress.IncrementBar();
    progress.IncrementBar();
    // Three log lines, one for each folder name. The middle one has a different action and the
    // error code 0x10011, which makes it the failed line.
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

// A copy mid-run: the main bar at 6 of 10 on the folder, the second at 1 of 4 on a file.
bool RenderCopyProgress(platform::QtPresenter& presenter, const Language& language,
                        const std::filesystem::path& file) {
    GetLocalization().SetLanguage(language.progressCatalogue);
    // Both bars are driven through one dialog, and the last argument of SetMax and SetTitle and
    // the only one of IncrementBar say which. Bar 1 ends at 6 of 10, or 60 percent, and bar 2 at 1
    // of 4, or 25 percent.
    CSimpleProgressDlg copy(8, 1, nullptr);
    if (!copy.Create(SimpleProgressTemplate))
        return false;
    if (language.rightToLeft)
        copy.SetRightToLeftLayout(true);
    copy.SetMax(LONGLONG{10}, 1);
    for (int step = 0; step < 6; ++step)
        copy.IncrementBar(1);
    copy.SetTitle(language.folders[2], 1);
    copy.SetMax(LONGLONG{4}, 2);
    copy.IncrementBar(2);
    copy.SetTitle(language.folders[0], 2);
    copy.ShowWindow(SW_SHOW);
    const bool written = presenter.RenderToPng(copy.GetSafeHwnd(), file);
    copy.DestroyWindow();
    return written;
}

bool RenderAboutBox(platform::QtPresenter& presenter, const Language& language, const std::filesystem::path& file) {
    // With catalogue 0 the language is set to 1, and the registered ArabicTexts replaces the
    // captions it knows. The same rule applies to the keypad and at the start of each round in
    // main.
    GetLocalization().SetLanguage(language.catalogue != 0 ? language.catalogue : 1);
    CAbout about;
    if (!about.Create(CAbout::IDD))
        return false;
    // The OK button is moved only after the layout has been switched, and both happen before the
    // box is shown.
    if (language.rightToLeft) {
        about.SetRightToLeftLayout(true);
        about.PlaceOkRightToLeft();
    }
    about.ShowWindow(SW_SHOW);
    const bool written = presenter.RenderToPng(about.GetSafeHwnd(), file);
    about.DestroyWindow();
    return written;
}

// Follows the about box's rule for the language. The picture is taken straight after Create and
// the optional change of layout.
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

// Prepares the shared state once, renders the languages one after another and adds up the
// failures, carrying on after each. The exit code is 2 when the tool cannot start, 1 when a
// picture failed and 0 when all were written.
int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> started = platform::StartPictureTool(argc, argv);
    if (!started)
        return 2;
    const std::filesystem::path folder = *started;
    // Done before the first window is made, because the catalogue texts contain places that these
    // names fill.
    SetCataloguePlaceholders(u"Tolvane", u"Tolvane Sync", u"Outlook", u"Key");
    platform::QtPresenter presenter;
    platform::RegisterStandardControls();
    // The program's fonts, as its start-up finds them, so every dialog shows in them.
    GetTolvaneFont().Initialize();
    SetBrandingDealer(std::make_unique<TolvaneProBranding>(1, false));
    const Language languages[] = {
        {"english", 1, false, u".", 1, {u"Contacts", u"Calendar", u"Documents\\Reports 2026"}},
        {"arabic", 0, true, u".", 9, {u"جهات الاتصال", u"التقويم", u"المستندات\\تقارير 2026"}},
        {"japanese", 6, false, u"。", 6, {u"連絡先", u"カレンダー", u"ドキュメント\\報告書 2026"}},
    };
    int failures = 0;
    for (const Language& language : languages) {
        // The previous round's allocator is released before the next one is registered, so Arabic
        // captions do not leak into the Japanese round.
        ReleaseLocalizedAllocator();
        if (language.catalogue != 0)
            RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
        else
            RegisterLocalizedAllocator(std::make_unique<ArabicTexts>());
        // The round before ended on a progress window, which left its own catalogue set. Without
        // this line the message box and the tray menu, which do not choose a language, would take
        // over that state.
        GetLocalization().SetLanguage(language.catalogue != 0 ? language.catalogue : 1);
        const auto file = folder / (std::string("message_box_") + language.name + ".png");
        if (!RenderMessageBox(presenter, language, file)) {
            std::cerr << "cannot write " << file << "\n";
            ++failures;
        }
        // Counts as one failure even if both tray pictures are missing.
        if (!RenderTrayMenus(language, folder)) {
            std::cerr << "cannot write the tray menus of " << language.name << "\n";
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
        // Again with the program's skin, as the program shows them.
        GetTolvaneSkin().LoadSkinLib();
        // From here to the matching unload every window is drawn with the skin, so only skinned
        // pictures belong in between.
        GetTolvaneSkin().SetSkin(TolvaneSkinId);
        const auto skinnedAbout = folder / (std::string("about_box_skinned_") + language.name + ".png");
        const auto skinnedKeypad = folder / (std::string("keypad_skinned_") + language.name + ".png");
        const auto skinnedMessage = folder / (std::string("message_box_skinned_") + language.name + ".png");
        const auto skinnedCopy = folder / (std::string("copy_progress_skinned_") + language.name + ".png");
        const auto skinnedSync = folder / (std::string("sync_progress_skinned_") + language.name + ".png");
        // All five pictures are made while the list is built, from top to bottom, and the loop
        // body only reports the results. The order counts: the about box and the keypad set the
        // caption language, the message box relies on it, and the copy and sync windows then
        // change it.
        for (const auto& [file, written] :
             {std::pair{skinnedAbout, RenderAboutBox(presenter, language, skinnedAbout)},
              std::pair{skinnedKeypad, RenderKeypad(presenter, language, skinnedKeypad)},
              std::pair{skinnedMessage, RenderMessageBox(presenter, language, skinnedMessage)},
              std::pair{skinnedCopy, RenderCopyProgress(presenter, language, skinnedCopy)},
              std::pair{skinnedSync, RenderSyncProgress(presenter, language, skinnedSync)}}) {
            if (!written) {
                std::cerr << "cannot write " << file << "\n";
                ++failures;
            }
        }
        // The skin is taken off before the plain progress pictures below, and so that the next
        // language starts flat.
        GetTolvaneSkin().UnLoadSkinLib();
        GetTolvaneSkin().SetSkin(0);
        const auto copyFile = folder / (std::string("copy_progress_") + language.name + ".png");
        if (!RenderCopyProgress(presenter, language, copyFile)) {
            std::cerr << "cannot write " << copyFile << "\n";
            ++failures;
        }
        const auto progressFile = folder / (std::string("sync_progress_") + language.name + ".png");
        if (!RenderSyncProgress(presenter, language, progressFile)) {
            std::cerr << "cannot write " << progressFile << "\n";
            ++failures;
        }
    }
    // The item windows get a plain allocator, with no hand-written captions on top. For that
    // reason Arabic appears below with code 9, the real catalogue, and not with 0 as in the table
    // above. The last number in each row picks the sample texts.
    ReleaseLocalizedAllocator();
    RegisterLocalizedAllocator(std::make_unique<LocalizedAllocator>());
    for (const ItemWindowsLanguage& language : {ItemWindowsLanguage{"english", 1, false, 0}, ItemWindowsLanguage{"arabic", 9, true, 1},
                                                ItemWindowsLanguage{"japanese", 6, false, 2}})
        failures += RenderItemWindowSamples(presenter, language, folder);
    // The item windows leave Japanese set, so the language goes back to 1 before the allocator is
    // released and the remaining samples start.
    GetLocalization().SetLanguage(1);
    ReleaseLocalizedAllocator();
    for (const bool arabic : {false, true}) {
        const auto file = folder / (std::string("controls_") + (arabic ? "arabic" : "english") + ".png");
        if (!RenderControlsSample(presenter, arabic, file)) {
            std::cerr << "cannot write " << file << "\n";
            ++failures;
        }
    }
    // Each of these answers how many of its pictures failed, not whether it succeeded, so the
    // results are added as they are.
    failures += RenderDialogsSamples(presenter, folder);
    failures += RenderListsSamples(presenter, folder);
    failures += RenderMainWindowSamples(presenter, folder);
    failures += RenderMainWindowCommandsSamples(presenter, folder);
    failures += RenderMainWindowOnlineSamples(presenter, folder);
    failures += RenderMainWindowMenusSamples(presenter, folder);
    failures += RenderSetUpSamples(presenter, folder);
    // The count is reduced to 0 or 1 because an exit status keeps only eight bits on POSIX
    // systems; 256 failures passed on directly would look like success.
    return failures == 0 ? 0 : 1;
}
