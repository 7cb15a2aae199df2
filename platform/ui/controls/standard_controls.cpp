#include "platform/ui/controls/standard_controls.h"

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/combo_box.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/controls/progress_bar.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/static_control.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>
#include <string>

namespace {

// Points at the screen's dots per inch, as the system sizes dialog fonts.
WPARAM MakeTemplateFont(int points, const std::u16string& face) {
    LOGFONTW font{};
    HDC screen = GetDC(nullptr);
    const int dotsPerInch = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    font.lfHeight = -((points * dotsPerInch + 36) / 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    const std::size_t length = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.data(), length, font.lfFaceName);
    return reinterpret_cast<WPARAM>(CreateFontIndirectW(&font));
}

void ReleaseTemplateFont(WPARAM font) {
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));
}

} // namespace

namespace platform {

void RegisterStandardControls() {
    static const bool registered = [] {
        RegisterControlClass<Button>(WC_BUTTON);
        RegisterControlClass<StaticControl>(WC_STATIC);
        RegisterControlClass<Edit>(WC_EDIT);
        RegisterControlClass<ListBox>(WC_LISTBOX);
        RegisterControlClass<DropList>(WC_COMBOLBOX);
        RegisterControlClass<ComboBox>(WC_COMBOBOX);
        RegisterControlClass<ScrollBar>(WC_SCROLLBAR);
        RegisterControlClass<ProgressBar>(PROGRESS_CLASS);
        SetDialogFontMaker(DialogFontMaker{MakeTemplateFont, ReleaseTemplateFont});
        return true;
    }();
    (void)registered;
}

} // namespace platform
