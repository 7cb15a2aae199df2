/*
 * Lets the user pick the program's language and accept the licence. A pick in the box passes
 * through the controller to the localization service, and a notified language change makes the
 * page fill its list and texts again. Which languages are offered, and in which script their names
 * appear, follows a font survey that is made once and can be replaced by a test. The box and
 * cCodes are filled in the same order, since a position in the box is turned into a language code
 * by that index. The licence answer lives in the controller, and CloseOnNext reads it there.
 */
#include "tessaro/ui/setup/welcome_page.h"

#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/tolvane_font.h"
#include "tessaro/ui/setup/setup_controller.h"

#include <optional>

namespace {

constexpr int kLanguageBox = 1141;
constexpr int kAccept = 1366;

// Not owned: while it is set, GetFontSurvey reads through it, so the test's survey has to outlive
// its use.
const FontSurvey* gSurveyForTests = nullptr;

// The flags are only ever raised, so one matching family anywhere in the list is enough. Japanese
// is also recognised by two face names, whatever charset those families report.
FontSurvey SurveyInstalledFonts() {
    FontSurvey survey;
    for (const FontFamily& family : InstalledFontFamilies()) {
        survey.chinese = survey.chinese || family.charset == GB2312_CHARSET;
        survey.japanese = survey.japanese || family.charset == SHIFTJIS_CHARSET || family.face == u"MS PGothic" ||
                          family.face == u"MS UI Gothic";
        survey.cyrillic = survey.cyrillic || family.charset == RUSSIAN_CHARSET;
        survey.arabic = survey.arabic || family.charset == ARABIC_CHARSET;
    }
    return survey;
}

} // namespace

FontSurvey GetFontSurvey() {
    // The test's survey is looked at before the static one, so it works even after the real survey
    // has been made, and setting null brings the real one back.
    if (gSurveyForTests)
        return *gSurveyForTests;
    // Made at the first call that needs it and kept until the program ends: fonts installed later
    // do not change the list.
    static const FontSurvey survey = SurveyInstalledFonts();
    return survey;
}

void SetFontSurveyForTests(const FontSurvey* survey) { gSurveyForTests = survey; }

// Passes on the language in force when the page is left, whether or not the user changed it here.
void CWelcomeController::OnOk() {
    if (IBrandingDealer* branding = GetBrandingDealer()) {
        CLocalizationNotification language(EVENT_LANGUAGE_CHANGED, GetLocalization().GetLanguage(), false);
        branding->Update(nullptr, &language);
    }
}

void CWelcomeController::OnSelectLanguage(int code) {
    // Picking the language already in force sets nothing.
    if (code != GetLocalization().GetLanguage())
        GetLocalization().SetLanguage(code);
}

// Gives a language's own name where the fonts can show it, else the English one. With no East
// Asian font, code 5 reads "Simplified Chinese". An unknown code gives an empty text.
std::u16string CWelcomeController::GetLanguageStringName(int code) {
    const FontSurvey fonts = GetFontSurvey();
    switch (code) {
    case 1: return u"English";
    case 2: return u"Fran\u00e7ais";
    case 3: return u"Espa\u00f1ol";
    case 4: return u"Italiano";
    case 5: return fonts.chinese ? u"\u7b80\u4f53\u4e2d\u6587" : u"Simplified Chinese";
    // A Chinese font is enough for this name as well, matching the list, which offers Japanese
    // with either font. The trailing space is part of the text.
    case 6: return fonts.chinese || fonts.japanese ? u"\u65e5\u672c\u8a9e " : u"Japanese";
    case 7: return u"Deutsch";
    case 8: return fonts.chinese ? u"\u7e41\u9ad4\u4e2d\u6587" : u"Traditional Chinese";
    case 9: return fonts.arabic ? u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629" : u"Arabic";
    case 10: return u"\u05e2\u05d1\u05e8\u05d9\u05ea";
    case 11: return u"Dansk";
    case 12: return fonts.chinese ? u"\ud55c\uad6d\uc5b4" : u"Korean";
    case 13: return u"\u0440\u0443\u0441\u0441\u043a\u0438\u0439";
    case 14: return u"Portugu\u00eas";
    case 15: return u"Nederlands";
    case 16: return u"Norsk";
    case 17: return u"Polski";
    case 18: return u"Svenska";
    case 19: return u"T\u00fcrk\u00e7e";
    case 20: return u"\u010ce\u0161tina";
    default: return u"";
    }
}

void CWelcomeController::Next() {
    CSetUpChildNotification next(1);
    SetChanged();
    NotifyObservers(&next);
}

void CWelcomeController::SetLicenceAccepted(bool accepted) {
    // Stored before the observers hear of it, so one that asks IsAccepted while being notified
    // gets the new answer. The event is 1 for accepted and 2 for withdrawn.
    cAccepted = accepted;
    CLicenceAgreementNotification answer(accepted ? 1 : 2);
    SetChanged();
    NotifyObservers(&answer);
}

int IWelcomeDialog::CloseOnNext() {
    // Enter on the frame moves the wizard even while Next is disabled: the licence decides here.
    if (!cController.IsAccepted())
        return 1;
    // Reached only with the licence accepted, so a refused Next leaves the branding untouched.
    cController.OnOk();
    return 0;
}

BEGIN_MESSAGE_MAP(WelcomeScreen, CDialogFather)
    ON_CBN_SELCHANGE(kLanguageBox, &WelcomeScreen::OnSelectLanguage)
    ON_BN_CLICKED(kAccept, &WelcomeScreen::OnAccept)
END_MESSAGE_MAP()

WelcomeScreen::WelcomeScreen(CWnd* parent) : CDialogFather(IDD, parent) {}

void WelcomeScreen::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, kLanguageBox, cLanguages);
    DDX_Check(exchange, kAccept, cAccepted);
}

BOOL WelcomeScreen::OnInitDialog() {
    CDialogFather::OnInitDialog();
    OnLanguageChanged();
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    return TRUE;
}

void WelcomeScreen::OnActivate() { SkinSetWindowSkin(m_hWnd, u"DialogTolvane"); }

void WelcomeScreen::OnLanguageChanged() {
    // A language change can be notified before the window exists. Nothing is lost by leaving then,
    // because OnInitDialog calls this method again.
    if (GetSafeHwnd() == nullptr)
        return;
    ApplyFontRecursive(this, false);
    // Both are emptied together: a code left over in cCodes would shift the index that
    // OnSelectLanguage looks up.
    cLanguages.ResetContent();
    cCodes.clear();
    const FontSurvey fonts = GetFontSurvey();
    std::vector<int> order{1, 20, 11, 7, 15, 3, 2, 4, 16, 17, 14};
    // Russian is offered with a Chinese font too, not just with a Cyrillic one.
    if (fonts.chinese || fonts.cyrillic)
        order.push_back(13);
    order.push_back(18);
    order.push_back(19);
    if (fonts.arabic)
        order.push_back(9);
    // With a Chinese and a Japanese font this branch alone runs, so code 6 enters the list once.
    if (fonts.chinese) {
        for (int code : {5, 8, 6, 12})
            order.push_back(code);
    } else if (fonts.japanese) {
        order.push_back(6);
    }
    for (int code : order) {
        cLanguages.AddString(reinterpret_cast<LPCWSTR>(CWelcomeController::GetLanguageStringName(code).c_str()));
        cCodes.push_back(code);
    }
    // If the current language is not in the list, the first entry, English, is shown as selected,
    // but the language itself is not changed.
    int selected = 0;
    for (std::size_t at = 0; at < cCodes.size(); ++at) {
        if (cCodes[at] == GetLocalization().GetLanguage())
            selected = static_cast<int>(at);
    }
    cLanguages.SetCurSel(selected);
    SetDlgItemText(1132, MessageText(887));
    SetDlgItemText(1133, MessageText(888));
    SetDlgItemText(1134, MessageText(886));
    SetDlgItemText(kAccept, MessageText(1632));
    SetDlgItemText(1453, MessageText(1335));
}

void WelcomeScreen::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    auto* language = dynamic_cast<CLocalizationNotification*>(notification);
    if (language == nullptr || language->GetEvent() != EVENT_LANGUAGE_CHANGED)
        return;
    OnLanguageChanged();
    // Only a page on the screen is hidden and shown again; one that another step covers must not
    // appear because the language changed.
    if (GetSafeHwnd() != nullptr && IsWindowVisible()) {
        ShowWindow(SW_HIDE);
        ShowWindow(SW_SHOW);
    }
}

// Enter is taken here in both cases: with the box ticked it asks for the next step, unticked it
// does nothing. Other keys go on to the base class, and a message for an open list is left to that
// list.
BOOL WelcomeScreen::PreTranslateMessage(MSG* message) {
    if (KeyForAnOpenList(*message))
        return FALSE;
    if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) {
        if (IsDlgButtonChecked(kAccept) == BST_CHECKED)
            cController.Next();
        return TRUE;
    }
    RemoveDlgItemSkin(1132);
    return CDialogFather::PreTranslateMessage(message);
}

void WelcomeScreen::OnSelectLanguage() {
    const int selected = cLanguages.GetCurSel();
    // GetCurSel gives -1 when nothing is selected, which must not be used as an index.
    if (selected >= 0 && selected < static_cast<int>(cCodes.size()))
        cController.OnSelectLanguage(cCodes[static_cast<std::size_t>(selected)]);
}

void WelcomeScreen::OnAccept() {
    // Carries the box's state into cAccepted through DoDataExchange; without it the value from
    // before the click would be sent.
    UpdateData(TRUE);
    cController.SetLicenceAccepted(cAccepted == 1);
}
