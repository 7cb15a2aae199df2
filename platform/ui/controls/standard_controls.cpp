/*
 * Makes the standard control classes available and plugs the drawing layer into the dialog,
 * message box and menu code, all through one call to RegisterStandardControls. Besides the classes
 * it hands over functions that make, release and measure a dialog's font, one that measures a
 * message box's text, extra style names for templates, and the menu bar tracker. The font
 * functions share a handle carried as a WPARAM, and both measuring functions ask for the current
 * font metrics on each call, so replaced metrics take effect without registering again.
 */
#include "platform/ui/controls/standard_controls.h"

#include "platform/ui/controls/animate_control.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/combo_box.h"
#include "platform/ui/controls/date_time_picker.h"
#include "platform/ui/controls/edit.h"
#include "platform/ui/controls/header_control.h"
#include "platform/ui/controls/list_box.h"
#include "platform/ui/controls/list_view.h"
#include "platform/ui/controls/menu_bar.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/controls/month_calendar.h"
#include "platform/ui/controls/tree_view.h"
#include "platform/ui/controls/progress_bar.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/static_control.h"
#include "platform/ui/controls/tooltip.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_box.h"
#include "platform/ui/core/resource_text.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/gdi/text_layout.h"

#include <algorithm>
#include <string>

namespace {

// Points at the screen's dots per inch, as the system sizes dialog fonts.
WPARAM MakeTemplateFont(int points, const std::u16string& face) {
    LOGFONTW font{};
    HDC screen = GetDC(nullptr);
    // Without a screen device the size is worked out at 96 dots per inch.
    const int dotsPerInch = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    // A negative height asks for the height of the characters rather than of the cell. Adding 36,
    // half of 72, rounds to the nearest pixel: 8 points at 96 dots per inch give (768 + 36) / 72 =
    // 11, so lfHeight is -11.
    font.lfHeight = -((points * dotsPerInch + 36) / 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    // A longer face name is cut to LF_FACESIZE - 1 characters. The structure starts zeroed, so the
    // place after the copy still holds the terminator.
    const std::size_t length = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.data(), length, font.lfFaceName);
    // The caller owns the font and has to give it back through ReleaseTemplateFont.
    return reinterpret_cast<WPARAM>(CreateFontIndirectW(&font));
}

void ReleaseTemplateFont(WPARAM font) {
    DeleteObject(reinterpret_cast<HGDIOBJ>(font));
}

// The base units come from the font's description, not from the handle itself. A handle GetObjectW
// cannot describe gives a size of 0 by 0, which a caller must not divide by.
SIZE TemplateFontBaseUnits(WPARAM font) {
    LOGFONTW description{};
    if (GetObjectW(reinterpret_cast<HGDIOBJ>(font), sizeof(description), &description) == 0)
        return SIZE{};
    return platform::DialogBaseUnitsOf(description, *platform::CurrentFontMetrics());
}

// The message box's text, laid out as its static control lays it out.
SIZE MessageBoxTextSize(std::u16string_view text, int widest) {
    // DT_CALCRECT makes this a measurement: the rectangle fixes only the width at which lines
    // wrap, and its height of 0 limits nothing. The answer is the extent of the laid out text,
    // which can be narrower than the widest allowed.
    const platform::TextLayoutResult laid =
        platform::LayOutText(text, RECT{0, 0, widest, 0}, DT_WORDBREAK | DT_EXPANDTABS | DT_CALCRECT,
                             platform::DefaultGuiFont(), *platform::CurrentFontMetrics());
    return SIZE{laid.bounds.right - laid.bounds.left, laid.bounds.bottom - laid.bounds.top};
}

// The control styles templates may name beyond those the dialog manager knows.
void AddControlStyleNames() {
// The # operator takes the argument before macro expansion, so STYLE(BS_LEFT) gives the text
// "BS_LEFT" next to the value of BS_LEFT. A style added to the list therefore needs its name
// written only once.
#define STYLE(name) platform::StyleName{#name, name}
    platform::AddStyleNames({
        STYLE(BS_3STATE), STYLE(BS_AUTO3STATE), STYLE(BS_LEFTTEXT), STYLE(BS_ICON), STYLE(BS_BITMAP),
        STYLE(BS_LEFT), STYLE(BS_RIGHT), STYLE(BS_CENTER), STYLE(BS_TOP), STYLE(BS_BOTTOM),
        STYLE(BS_VCENTER), STYLE(BS_PUSHLIKE), STYLE(BS_MULTILINE), STYLE(BS_NOTIFY), STYLE(BS_FLAT),
        STYLE(ES_CENTER), STYLE(ES_RIGHT), STYLE(ES_UPPERCASE), STYLE(ES_LOWERCASE),
        STYLE(ES_AUTOVSCROLL), STYLE(ES_NOHIDESEL), STYLE(ES_WANTRETURN),
        STYLE(SS_ICON), STYLE(SS_BLACKRECT), STYLE(SS_GRAYRECT), STYLE(SS_WHITERECT),
        STYLE(SS_BLACKFRAME), STYLE(SS_GRAYFRAME), STYLE(SS_WHITEFRAME), STYLE(SS_SIMPLE),
        STYLE(SS_LEFTNOWORDWRAP), STYLE(SS_ETCHEDHORZ), STYLE(SS_ETCHEDVERT), STYLE(SS_ETCHEDFRAME),
        STYLE(SS_NOPREFIX), STYLE(SS_CENTERIMAGE), STYLE(SS_SUNKEN), STYLE(SS_ENDELLIPSIS),
        STYLE(LBS_NOTIFY), STYLE(LBS_SORT), STYLE(LBS_NOREDRAW), STYLE(LBS_MULTIPLESEL),
        STYLE(LBS_OWNERDRAWFIXED), STYLE(LBS_HASSTRINGS), STYLE(LBS_NOINTEGRALHEIGHT),
        STYLE(LBS_EXTENDEDSEL), STYLE(LBS_NOSEL), STYLE(LBS_STANDARD),
        STYLE(CBS_SIMPLE), STYLE(CBS_DROPDOWN), STYLE(CBS_DROPDOWNLIST), STYLE(CBS_OWNERDRAWFIXED),
        STYLE(CBS_AUTOHSCROLL), STYLE(CBS_SORT), STYLE(CBS_HASSTRINGS), STYLE(CBS_NOINTEGRALHEIGHT),
        STYLE(LVS_REPORT), STYLE(LVS_SINGLESEL), STYLE(LVS_SHOWSELALWAYS), STYLE(LVS_EDITLABELS),
        STYLE(LVS_NOSCROLL), STYLE(LVS_NOCOLUMNHEADER), STYLE(LVS_NOSORTHEADER), STYLE(HDS_BUTTONS),
        STYLE(SBS_HORZ), STYLE(SBS_VERT), STYLE(PBS_SMOOTH), STYLE(PBS_VERTICAL), STYLE(PBS_MARQUEE),
        STYLE(MCS_DAYSTATE), STYLE(MCS_MULTISELECT), STYLE(MCS_NOTODAYCIRCLE), STYLE(MCS_NOTODAY),
        STYLE(DTS_UPDOWN), STYLE(DTS_SHOWNONE), STYLE(DTS_LONGDATEFORMAT), STYLE(DTS_TIMEFORMAT),
        STYLE(DTS_RIGHTALIGN), STYLE(TTS_ALWAYSTIP), STYLE(TTS_NOPREFIX),
        STYLE(TVS_HASBUTTONS), STYLE(TVS_HASLINES), STYLE(TVS_LINESATROOT), STYLE(TVS_EDITLABELS),
        STYLE(TVS_SHOWSELALWAYS), STYLE(TVS_CHECKBOXES), STYLE(TVS_FULLROWSELECT),
    });
#undef STYLE
}

} // namespace

namespace platform {

void RegisterStandardControls() {
    // A function-local static is initialised once even when several threads arrive together, and
    // the others wait until the lambda ends. The value only carries that initialisation. Nothing
    // called in here may call RegisterStandardControls again, since entering the initialisation a
    // second time from within is undefined.
    static const bool registered = [] {
        RegisterControlClass<Button>(WC_BUTTON);
        RegisterControlClass<StaticControl>(WC_STATIC);
        // The edit names its own cursor, the I-beam; the other classes here take the default.
        RegisterControlClass<Edit>(WC_EDIT, 0, IDC_IBEAM);
        RegisterControlClass<ListBox>(WC_LISTBOX);
        RegisterControlClass<DropList>(WC_COMBOLBOX);
        RegisterControlClass<ComboBox>(WC_COMBOBOX);
        RegisterControlClass<ScrollBar>(WC_SCROLLBAR);
        RegisterControlClass<ProgressBar>(PROGRESS_CLASS);
        RegisterControlClass<HeaderControl>(WC_HEADER);
        RegisterControlClass<ListView>(WC_LISTVIEW);
        RegisterControlClass<TreeView>(WC_TREEVIEW);
        RegisterControlClass<MonthCalendar>(MONTHCAL_CLASSW);
        RegisterControlClass<DateTimePicker>(DATETIMEPICK_CLASSW);
        RegisterControlClass<ToolTip>(TOOLTIPS_CLASSW);
        RegisterAnimateControl();
        // These three belong together: the handle the first one makes is the one the other two
        // receive.
        SetDialogFontMaker(
            DialogFontMaker{MakeTemplateFont, ReleaseTemplateFont, TemplateFontBaseUnits});
        // The work area is asked for at each call through the lambda, not stored at registration,
        // so a later change of the screen is seen.
        SetMessageBoxMeasures(MessageBoxMeasures{MessageBoxTextSize, [] { return WorkArea(); }});
        AddControlStyleNames();
        SetMenuBarTracker(TrackMenuBar);
        return true;
    }();
    (void)registered;
}

} // namespace platform
