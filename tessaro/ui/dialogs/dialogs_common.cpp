/*
 * Small helpers the dialogs call for the current profile, text checks and conversions, the
 * please-wait window and fonts. They keep no state of their own; the profile and the window come
 * from managers that may be absent, and then the result is null or nothing happens.
 */
#include "tessaro/ui/dialogs/dialogs_common.h"

#include "platform/text/encoding.h"
#include "platform/ui/gdi/cfont.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/mfc/cwnd.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/conversions.h"

#include <algorithm>

tvnSync::IProfile* ActiveProfile() {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (manager == nullptr || manager->GetCurrentProfile(profile) != 0)
        return nullptr;
    return profile;
}

std::u16string TrimmedText(const std::u16string& text) {
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    // The reverse search's base() is one past the last kept character. For text made of blanks
    // alone, first is the end and last the beginning, so the comparison below yields an empty
    // string.
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::u16string(first, last) : std::u16string();
}

bool ExceedsPort(const std::u16string& text) {
    if (text.empty() || !IsDigitsOnly(text))
        return false;
    const auto significant = text.find_first_not_of(u'0');
    if (significant == std::u16string::npos)
        return false;
    // Leading zeros do not count, so "0065535" passes on to the comparison. Six or more
    // significant digits are over the limit anyway, and answering here keeps stoi from throwing on
    // a long run.
    if (text.size() - significant > 5)
        return true;
    return std::stoi(std::string(text.begin() + static_cast<long>(significant), text.end())) > MaximumPort;
}

bool IsAcceptedPort(const std::u16string& text) {
    if (text.empty())
        return true;
    // The last test turns down "0" and "000", which ExceedsPort does not report as too high.
    return IsDigitsOnly(text) && !ExceedsPort(text) && text.find_first_not_of(u'0') != std::u16string::npos;
}

bool FitsOptionFile(const std::u16string& text) {
    std::string bytes;
    bool replaced = false;
    // A conversion can succeed by substituting characters, so the replaced flag must be clear as
    // well.
    return platform::Utf16ToCodePage(text, platform::CodePageWindows1252, bytes, &replaced) && !replaced;
}

void ShowPleaseWait(int textId) {
    if (IWindowsManager* windows = RegisteredWindowsManager())
        windows->ShowPleaseWait(textId);
}

void HidePleaseWait() {
    if (IWindowsManager* windows = RegisteredWindowsManager())
        windows->HidePleaseWait();
}

std::u16string FromStoredText(const std::string& text) {
    // UTF-8 is tested first because Windows-1252 would accept nearly any bytes. A lone byte E9 is
    // not valid UTF-8 and is read as "é"; the pair C3 A9 is valid and gives the same letter.
    return platform::IsValidUtf8(text) ? platform::Utf8ToUtf16(text) : platform::Windows1252ToUtf16(text);
}

std::string ToStoredText(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The controls keep just the font's handle, so the caller's CFont must outlive their use of it.
// Ids without a control are skipped and do not affect the result.
bool SetWeightedFont(CWnd& dialog, int weight, CFont& font, std::initializer_list<int> controls) {
    // Stays zeroed when the dialog reports no font, leaving the system's defaults apart from the
    // weight.
    LOGFONTW description{};
    if (HFONT dialogFont = reinterpret_cast<HFONT>(dialog.SendMessage(WM_GETFONT)))
        GetObjectW(dialogFont, sizeof description, &description);
    description.lfWeight = weight;
    if (!font.CreateFontIndirect(&description))
        return false;
    for (int id : controls)
        if (CWnd* control = dialog.GetDlgItem(id))
            control->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(font)), TRUE);
    return true;
}
