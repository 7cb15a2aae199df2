#include "tessaro/ui/framework/progress_common.h"

#include "platform/ui/mfc/app_access.h"
#include "platform/ui/mfc/cwnd.h"

namespace {
constexpr std::size_t LongestTitle = 75;
}

std::u16string ShortenedTitle(std::u16string text) {
    if (text.size() <= LongestTitle)
        return text;
    std::size_t cut = LongestTitle;
    if (text[cut - 1] >= 0xD800 && text[cut - 1] <= 0xDBFF)
        --cut;
    text.resize(cut);
    return text + u"...";
}

void EnableOtherWindows(bool enable) {
    if (CWnd* main = AfxGetMainWnd(); main != nullptr && main->GetSafeHwnd() != nullptr)
        main->EnableWindow(enable ? TRUE : FALSE);
}
