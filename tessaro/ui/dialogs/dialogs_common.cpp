#include "tessaro/ui/dialogs/dialogs_common.h"

#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/profile_manager.h"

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
    const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    return first < last ? std::u16string(first, last) : std::u16string();
}

void ShowPleaseWait(int textId) {
    if (IWindowsManager* windows = RegisteredWindowsManager())
        windows->ShowPleaseWait(textId);
}

void HidePleaseWait() {
    if (IWindowsManager* windows = RegisteredWindowsManager())
        windows->HidePleaseWait();
}
