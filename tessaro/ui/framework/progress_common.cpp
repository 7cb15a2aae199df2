/*
 * Helpers for titles, the main window, the moving picture and the question before a stop.
 * OpenProgressMovie comes first and CentreAndPlay follows once it has returned true. Missing
 * windows and controls are passed over quietly in the places where they are looked up.
 */
#include "tessaro/ui/framework/progress_common.h"

#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/picture_ex.h"

#include "platform/ui/mfc/app_access.h"
#include "platform/ui/mfc/cwnd.h"

namespace {
constexpr std::size_t LongestTitle = 75;
}

std::u16string ShortenedTitle(std::u16string text) {
    if (text.size() <= LongestTitle)
        return text;
    std::size_t cut = LongestTitle;
    // A first half in the last kept place would lose its second half, so it is dropped too and 74
    // units remain before the dots.
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF)
        --cut;
    text.resize(cut);
    return text + u"...";
}

void EnableOtherWindows(bool enable) {
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->GetSafeHwnd() != nullptr)
        main->EnableWindow(enable ? TRUE : FALSE);
}

bool OpenProgressMovie(CPictureEx& picture, bool alternate) {
    if (picture.GetSafeHwnd() == nullptr)
        return false;
    // When there is a branding dealer its answer is final, with zero meaning opened; the built-in
    // movies are not tried after it.
    if (IBrandingDealer* branding = GetBrandingDealer())
        return !branding->ShowProgressMovie(&picture, alternate);
    return picture.LoadMovie(alternate ? AlternateProgressMovieId : ProgressMovieId) != FALSE;
}

void CentreAndPlay(CWnd& window, CPictureEx& picture) {
    RECT client;
    window.GetClientRect(&client);
    RECT place;
    picture.GetWindowRect(&place);
    POINT topLeft{place.left, place.top};
    window.ScreenToClient(&topLeft);
    const int width = place.right - place.left;
    // A picture 100 wide in a client area of 400 goes to (400 - 100 - 10) / 2 = 145; its height on
    // the window stays as it was.
    picture.MoveWindow((client.right - width - 10) / 2, topLeft.y, width, place.bottom - place.top);
    picture.Play();
}

bool StopQuestion::Ask(CWnd& window, int messageId) {
    if (cOpen)
        return false;
    cOpen = true;
    const HWND handle = window.GetSafeHwnd();
    const bool wasEnabled = handle != nullptr && window.IsWindowEnabled();
    if (wasEnabled)
        window.EnableWindow(FALSE);
    const int answer = CDialogFather::ShowMessage(CDialogFather::MessageText(messageId), u"", 4, 1, 0);
    // Messages run while the question is open, so the window may be gone by now; the handle is
    // compared before enabling it. One that was disabled beforehand stays so.
    if (wasEnabled && window.GetSafeHwnd() == handle)
        window.EnableWindow(TRUE);
    cOpen = false;
    return answer == IDYES;
}

void ShowItem(CWnd& dialog, int id, bool show) {
    if (CWnd* item = dialog.GetDlgItem(id))
        item->ShowWindow(show ? SW_SHOW : SW_HIDE);
}
