/*
 * Builds dialogs from templates, runs them modally and gives them their keyboard behaviour. A
 * template is scaled from dialog units to pixels, its window and controls are created, and the
 * dialog procedure gets WM_INITDIALOG before the dialog is shown. A mutex-guarded table maps each
 * dialog to its font, units and end result; RunModalLoop polls that table between messages,
 * EndDialog marks the entry ended and WM_NCDESTROY removes it. The mutex isn't recursive, so
 * messages are sent and font callbacks are called only after it is released. Watchers and the
 * stack of running modal loops belong to the thread.
 */
#include "platform/ui/core/dialog.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/internal_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_placement.h"
#include "platform/ui/core/window_tree.h"
#include "platform/win32/last_error.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// One entry per dialog, added right after its window is created. RunModalLoop reads ended and
// result from it, and takes a vanished entry to mean that the window was destroyed.
struct DialogState {
    int templateId = 0;
    bool ended = false;
    INT_PTR result = 0;
    WPARAM font = 0; // made for the dialog, freed with it
    SIZE baseUnits{};  // of the dialog's font; none: the process's base units
    HWND templateDefault = nullptr; // the button the template made the default
};

// The mutex guards every other field. baseX and baseY are the process's base units, used for
// dialogs that have none from a font of their own.
struct DialogTable {
    std::mutex mutex;
    std::map<HWND, DialogState> dialogs;
    int baseX = 6;
    int baseY = 13;
    bool unitsFromTemplateFonts = false;
    platform::DialogFontMaker fonts;
};

DialogTable& Dialogs() {
    static auto* table = new DialogTable; // windows may outlive static destruction
    return *table;
}

thread_local std::vector<std::pair<int, std::function<void(HWND)>>> modalWatchers;
// Holds pointers, not copies, so each function must outlive its loop. RunModalLoop's caller keeps
// it alive for the length of the call.
thread_local std::vector<const std::function<bool(MSG&)>*> runningModalLoops;

// Keeps a loop on the thread's stack of running modal loops for its life.
class RunningModalLoop {
public:
    explicit RunningModalLoop(const std::function<bool(MSG&)>& preTranslate) {
        runningModalLoops.push_back(&preTranslate);
    }
    ~RunningModalLoop() { runningModalLoops.pop_back(); }
    RunningModalLoop(const RunningModalLoop&) = delete;
    RunningModalLoop& operator=(const RunningModalLoop&) = delete;
};
// Numbers are counted per thread, like the watchers themselves: two threads can both hand out 1,
// so a watcher must be removed on the thread that added it.
thread_local int nextWatcherNumber = 1;

void RegisterDialogClass() {
    static const ATOM atom = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefDlgProcW;
        // Reserves the window's extra bytes in which DWLP_DLGPROC and DWLP_MSGRESULT are kept.
        description.cbWndExtra = DLGWINDOWEXTRA;
        description.lpszClassName = WC_DIALOG;
        return RegisterClassExW(&description);
    }();
    (void)atom;
}

// Template numbers may sit at the ends of the int range: sums and scaled
// values saturate rather than wrap to a negative size.
int Saturated(long long value) {
    // For example, an x of 2147483647 plus a width of 10 stays 2147483647 instead of turning
    // negative.
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

int WidthOf(const RECT& rect) {
    return Saturated(static_cast<long long>(rect.right) - rect.left);
}

int HeightOf(const RECT& rect) {
    return Saturated(static_cast<long long>(rect.bottom) - rect.top);
}

SIZE ProcessBaseUnits() {
    std::lock_guard lock(Dialogs().mutex);
    return SIZE{Dialogs().baseX, Dialogs().baseY};
}

// Four horizontal units make one cx and eight vertical units one cy. With base units of 6 by 13, x
// 40 becomes 40 * 6 / 4 = 60 and y 16 becomes 16 * 13 / 8 = 26. Fractions are cut off towards
// zero, and the product is formed in 64 bits so that large template numbers don't overflow before
// they are clamped.
void ScaleByBaseUnits(RECT& rect, SIZE units) {
    rect.left = Saturated(static_cast<long long>(rect.left) * units.cx / 4);
    rect.right = Saturated(static_cast<long long>(rect.right) * units.cx / 4);
    rect.top = Saturated(static_cast<long long>(rect.top) * units.cy / 8);
    rect.bottom = Saturated(static_cast<long long>(rect.bottom) * units.cy / 8);
}

// A dialog made from a template that names a font is measured in that font.
SIZE BaseUnitsOf(HWND dialog) {
    {
        // The inner scope releases the lock before ProcessBaseUnits takes it again; holding it
        // across that call would deadlock.
        std::lock_guard lock(Dialogs().mutex);
        auto found = Dialogs().dialogs.find(dialog);
        if (found != Dialogs().dialogs.end() && found->second.baseUnits.cx > 0 &&
            found->second.baseUnits.cy > 0)
            return found->second.baseUnits;
    }
    return ProcessBaseUnits();
}

// Scales the edges, not the size, so controls that touch in dialog units also touch in pixels. The
// price is a pixel of difference by position: at 6 units per cx, a width of 1 gives 1 pixel at x 0
// (edges 0 and 1) but 2 at x 1 (edges 1 and 3).
RECT ToPixels(int x, int y, int width, int height, SIZE units) {
    RECT rect{x, y, Saturated(static_cast<long long>(x) + width),
              Saturated(static_cast<long long>(y) + height)};
    ScaleByBaseUnits(rect, units);
    return rect;
}

int DefaultButtonId(HWND dialog);

DWORD StyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}

// Looks at the window's own style bits only. A caller that cares about hidden or disabled
// ancestors has to check those as well, as CollectTabStops does by not descending into them.
bool TakesInput(HWND window) {
    const DWORD style = StyleOf(window);
    return (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0;
}

// A child dialog holding controls of its own (a wizard's page): its controls take
// their turn in the dialog's order, as if they were the dialog's.
bool IsControlParent(HWND window) {
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0;
}

// Template order; hidden and disabled controls, and everything inside them, are skipped.
void CollectTabStops(HWND parent, std::vector<HWND>& stops) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!TakesInput(child))
            continue;
        // The container itself is never a stop, even with WS_TABSTOP; its children take its place
        // in the order.
        if (IsControlParent(child)) {
            CollectTabStops(child, stops);
            continue;
        }
        if ((StyleOf(child) & WS_TABSTOP) != 0)
            stops.push_back(child);
    }
}

std::vector<HWND> TabStopsOf(HWND dialog) {
    std::vector<HWND> stops;
    CollectTabStops(dialog, stops);
    return stops;
}

HWND FirstTabStop(HWND dialog) {
    const std::vector<HWND> stops = TabStopsOf(dialog);
    return stops.empty() ? nullptr : stops.front();
}

// The next (or previous) tab stop after the one holding `from` (an edit inside a
// combo box is its combo's), wrapping around.
HWND NextTabStop(HWND dialog, HWND from, bool backwards) {
    const std::vector<HWND> stops = TabStopsOf(dialog);
    if (stops.empty())
        return nullptr;
    auto at = std::find_if(stops.begin(), stops.end(),
                           [from](HWND stop) { return stop == from || IsChild(stop, from); });
    // With the focus nowhere in the list, Tab enters at the first stop and Shift+Tab at the last.
    if (at == stops.end())
        return backwards ? stops.back() : stops.front();
    const auto index = static_cast<std::size_t>(at - stops.begin());
    const std::size_t count = stops.size();
    // Adding count before subtracting 1 keeps the unsigned index from wrapping below zero: with 3
    // stops, going back from index 0 gives (0 + 3 - 1) % 3 = 2.
    return stops[backwards ? (index + count - 1) % count : (index + 1) % count];
}

// A focused push button is what Enter presses; otherwise the default button.
int ButtonEnterPresses(HWND dialog, HWND focus) {
    if (focus != nullptr && (focus == dialog || IsChild(dialog, focus)) && focus != dialog &&
        TakesInput(focus)) {
        // The control is asked what it is instead of having its class name checked, so any class
        // that answers as a push button is pressed by Enter.
        const LRESULT code = SendMessageW(focus, WM_GETDLGCODE, 0, 0);
        if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0)
            return GetDlgCtrlID(focus);
    }
    return DefaultButtonId(dialog);
}

// The answer to DM_GETDEFID counts only if its high word is DC_HASDEFID; the low word is then the
// id. Without that mark the id falls back to IDOK.
int DefaultButtonId(HWND dialog) {
    const LRESULT answer = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<std::uintptr_t>(answer)) == DC_HASDEFID)
        return LOWORD(static_cast<std::uintptr_t>(answer));
    return IDOK;
}

// The button the dialog names its default, else the one its template made so.
HWND DefaultButtonOf(HWND dialog) {
    // Sent before the lock is taken, because the dialog procedure may answer by calling functions
    // that need the same mutex.
    const LRESULT answer = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(static_cast<std::uintptr_t>(answer)) == DC_HASDEFID)
        return GetDlgItem(dialog, LOWORD(static_cast<std::uintptr_t>(answer)));
    std::lock_guard lock(Dialogs().mutex);
    auto found = Dialogs().dialogs.find(dialog);
    return found != Dialogs().dialogs.end() ? found->second.templateDefault : nullptr;
}

bool IsPlainPushButton(HWND window) {
    // The type bits alone prove little, as other classes use them for their own styles: an edit
    // with ES_LEFT or a static with SS_LEFT also reads 0, the value of BS_PUSHBUTTON. The dialog
    // code asked for below tells real push buttons apart.
    const DWORD type = StyleOf(window) & BS_TYPEMASK;
    if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)
        return false;
    const LRESULT code = SendMessageW(window, WM_GETDLGCODE, 0, 0);
    return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// Unlike CollectTabStops this keeps hidden and disabled buttons, so one that has the default look
// still loses it when the look moves on.
void CollectPushButtons(HWND parent, std::vector<HWND>& buttons) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsControlParent(child))
            CollectPushButtons(child, buttons);
        else if (IsPlainPushButton(child))
            buttons.push_back(child);
    }
}

// The heavy frame of the default button goes with the focus: a focused push button
// looks the default (Enter presses it), the dialog's default button once the focus
// is elsewhere; one button shows it at a time.
void MoveDefaultLook(HWND dialog, HWND focus) {
    std::vector<HWND> buttons;
    CollectPushButtons(dialog, buttons);
    const bool onAButton = std::find(buttons.begin(), buttons.end(), focus) != buttons.end();
    HWND looksDefault = onAButton ? focus : DefaultButtonOf(dialog);
    for (HWND button : buttons) {
        const bool isDefault = (StyleOf(button) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        // Only buttons whose look has to change get a message, so the others aren't redrawn. If no
        // button is the default, looksDefault is null and each one that had the frame loses it.
        if (isDefault != (button == looksDefault))
            SendMessageW(button, BM_SETSTYLE, button == looksDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

// Acts as if the button had been clicked, but needs no such button: Escape in a dialog without a
// cancel button still delivers IDCANCEL, with a null control handle in lParam.
void SendCommand(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

bool IsTemplateDefault(const platform::DialogControl& control) {
    // Window class names ignore case, so "Button" and "BUTTON" have to match too. Folding A to Z
    // is enough to compare with this plain name.
    std::u16string name = control.className;
    for (char16_t& character : name)
        character = character >= u'A' && character <= u'Z' ? static_cast<char16_t>(character - u'A' + u'a') : character;
    return name == u"button" && (control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// Creates the controls in template order, which is also the order Tab follows. It stops at the
// first one that fails and leaves the cleanup to the caller, which destroys the dialog together
// with the controls made so far.
bool CreateControls(HWND dialog, const platform::DialogTemplate& dialogTemplate) {
    const SIZE units = BaseUnitsOf(dialog);
    for (const platform::DialogControl& control : dialogTemplate.controls) {
        const RECT rect = ToPixels(control.x, control.y, control.width, control.height, units);
        HWND window = CreateWindowExW(control.exStyle, control.className.c_str(),
                                      control.text.c_str(), control.style, rect.left, rect.top,
                                      WidthOf(rect), HeightOf(rect), dialog,
                                      reinterpret_cast<HMENU>(static_cast<std::intptr_t>(control.id)),
                                      nullptr, nullptr);
        if (window == nullptr)
            return false;
        // Passes on the dialog's font, so the dialog must have received its own WM_SETFONT before
        // the controls are created.
        SendMessageW(window, WM_SETFONT, SendMessageW(dialog, WM_GETFONT, 0, 0), FALSE);
        if (IsTemplateDefault(control)) {
            std::lock_guard lock(Dialogs().mutex);
            // If a template marks several buttons as default, the last one is kept.
            Dialogs().dialogs[dialog].templateDefault = window;
        }
    }
    return true;
}

// A font of 0 means the template's font wasn't made, and zero baseUnits mean that the process's
// base units apply.
struct TemplateFont {
    WPARAM font = 0;
    SIZE baseUnits{};
};

// The template's font, made before the dialog so that its metrics can size it.
TemplateFont MakeTemplateFont(const platform::DialogTemplate& dialogTemplate) {
    // The callbacks are copied under the lock and called after it is released, so a font maker may
    // itself use dialog functions that take the mutex.
    platform::DialogFontMaker fonts;
    bool unitsFromFont = false;
    {
        std::lock_guard lock(Dialogs().mutex);
        fonts = Dialogs().fonts;
        unitsFromFont = Dialogs().unitsFromTemplateFonts;
    }
    if (dialogTemplate.fontPoints <= 0 || !fonts.make)
        return {};
    TemplateFont made;
    made.font = fonts.make(dialogTemplate.fontPoints, dialogTemplate.fontFace);
    // The font is measured only when units from template fonts are switched on; otherwise the
    // dialog uses the font but keeps the process's units.
    if (made.font != 0 && unitsFromFont && fonts.baseUnits)
        made.baseUnits = fonts.baseUnits(made.font);
    return made;
}

// For a font whose dialog window could not be created. Once the dialog has its table entry,
// WM_NCDESTROY deals with the font instead.
void ReleaseTemplateFont(WPARAM font) {
    std::function<void(WPARAM)> release;
    {
        std::lock_guard lock(Dialogs().mutex);
        release = Dialogs().fonts.release;
    }
    if (font != 0 && release)
        release(font);
}

// A dialog made to sit inside another as a control (a page) lends its controls
// to the other's keyboard order.
DWORD ExtendedStyleOf(const platform::DialogTemplate& dialogTemplate) {
    if ((dialogTemplate.style & DS_CONTROL) != 0)
        return dialogTemplate.exStyle | WS_EX_CONTROLPARENT;
    return dialogTemplate.exStyle;
}

// A dialog of its own on the screen opens where the user can see all of it: over its
// owner when it asks to be centred or gives no place of its own, inside the work area
// always (a template larger than the screen takes no more than the screen).
void PlaceOnTheScreen(HWND dialog, const platform::DialogTemplate& dialogTemplate) {
    if ((dialogTemplate.style & WS_CHILD) != 0)
        return;
    // A position of 0,0 counts as no position only when there is an owner to centre over. Without
    // one, and without DS_CENTER, the dialog stays where it is and is only fitted into the work
    // area.
    const bool noPlaceOfItsOwn = dialogTemplate.x == 0 && dialogTemplate.y == 0 &&
                                 GetWindow(dialog, GW_OWNER) != nullptr;
    if ((dialogTemplate.style & DS_CENTER) != 0 || noPlaceOfItsOwn)
        platform::CentreWindowOverOwner(dialog);
    else
        platform::FitWindowIntoWorkArea(dialog);
}

// Templates are named by number only.
std::optional<platform::DialogTemplate> LoadNamedTemplate(LPCWSTR name) {
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return std::nullopt;
    }
    // The number is carried in the pointer value itself, so the name is converted and never read
    // as a string.
    return platform::LoadDialogTemplate(static_cast<int>(reinterpret_cast<std::uintptr_t>(name)));
}

} // namespace

namespace platform {

// Applies to dialogs already open as well: the release function is looked up when a dialog goes,
// so a new maker has to be able to free fonts made by the one before.
void SetDialogFontMaker(DialogFontMaker maker) {
    std::lock_guard lock(Dialogs().mutex);
    Dialogs().fonts = std::move(maker);
}

// Dialogs without font units read these values afresh on each conversion. Changing them leaves
// open dialogs at their size but alters what MapDialogRect answers for them.
void SetDialogBaseUnits(int horizontal, int vertical) {
    std::lock_guard lock(Dialogs().mutex);
    Dialogs().baseX = horizontal;
    Dialogs().baseY = vertical;
}

// Answers the previous setting, so a caller can put it back afterwards.
bool SetDialogUnitsFromTemplateFonts(bool fromFonts) {
    std::lock_guard lock(Dialogs().mutex);
    return std::exchange(Dialogs().unitsFromTemplateFonts, fromFonts);
}

// Returns null if creation fails or if the dialog was destroyed while it was being set up. The
// order matters: the font comes first because its metrics size the window, then the window and its
// table entry, then the procedure, the placement, the font message and the controls. WM_INITDIALOG
// follows once the controls exist, and the dialog is shown last, so the user doesn't see it being
// filled.
HWND CreateDialogFromTemplate(const DialogTemplate& dialogTemplate, HWND parent,
                              DLGPROC procedure, LPARAM initParam) {
    RegisterDialogClass();
    const TemplateFont font = MakeTemplateFont(dialogTemplate);
    const SIZE units =
        font.baseUnits.cx > 0 && font.baseUnits.cy > 0 ? font.baseUnits : ProcessBaseUnits();
    RECT rect = ToPixels(dialogTemplate.x, dialogTemplate.y, dialogTemplate.width,
                         dialogTemplate.height, units);
    // A top-level window is placed in screen coordinates, while the template counts from the
    // parent's client area. With that area's corner at 100,50, a scaled position of 10,20 becomes
    // 110,70.
    if ((dialogTemplate.style & WS_CHILD) == 0 && parent != nullptr) {
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        rect = RECT{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x,
                    rect.bottom + origin.y};
    }
    HWND dialog = CreateWindowExW(ExtendedStyleOf(dialogTemplate), WC_DIALOG, dialogTemplate.caption.c_str(),
                                  dialogTemplate.style & ~WS_VISIBLE, rect.left, rect.top,
                                  WidthOf(rect), HeightOf(rect), parent, nullptr,
                                  nullptr, nullptr);
    if (dialog == nullptr) {
        // Releasing the font may change the last error, so the one from the failed creation is
        // saved and put back.
        const DWORD error = GetLastError();
        ReleaseTemplateFont(font.font);
        SetLastError(error);
        return nullptr;
    }
    {
        std::lock_guard lock(Dialogs().mutex);
        // Stored before the controls are created, as CreateControls reads the base units from this
        // entry and writes the default button into it.
        Dialogs().dialogs[dialog] = DialogState{dialogTemplate.id, false, 0, font.font, font.baseUnits};
    }
    // Until here DefDlgProcW finds no procedure and handles the creation messages alone; the
    // dialog's own procedure doesn't see them.
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    PlaceOnTheScreen(dialog, dialogTemplate);
    if (font.font != 0)
        SendMessageW(dialog, WM_SETFONT, font.font, FALSE);
    // The entry holds the font by now, so a failure destroys the window and doesn't call
    // ReleaseTemplateFont, which would free the font a second time.
    if (!CreateControls(dialog, dialogTemplate)) {
        const DWORD error = GetLastError();
        DestroyWindow(dialog);
        SetLastError(error);
        return nullptr;
    }
    HWND firstStop = FirstTabStop(dialog);
    // A true answer asks for the focus to go to the first tab stop; a false one means the
    // procedure has placed it itself. The procedure may also have destroyed the dialog, hence the
    // IsWindow checks from here on.
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstStop), initParam) &&
        firstStop != nullptr && IsWindow(dialog)) {
        SetFocus(firstStop);
    }
    if (IsWindow(dialog) && (dialogTemplate.style & WS_VISIBLE) != 0)
        ShowWindow(dialog, SW_SHOW);
    return IsWindow(dialog) ? dialog : nullptr;
}

INT_PTR DialogBoxFromTemplate(const DialogTemplate& dialogTemplate, HWND parent,
                              DLGPROC procedure, LPARAM initParam) {
    HWND dialog = CreateDialogFromTemplate(dialogTemplate, parent, procedure, initParam);
    if (dialog == nullptr)
        return -1;
    const INT_PTR result = RunModalLoop(
        dialog, [dialog](MSG& message) { return IsDialogMessageW(dialog, &message) != FALSE; });
    // EndDialog only hides the window, so it is destroyed here, after the loop has enabled the
    // owner again. It may already be gone if the loop ended because the dialog was destroyed.
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    return result;
}

int DialogTemplateIdOf(HWND dialog) {
    std::lock_guard lock(Dialogs().mutex);
    auto found = Dialogs().dialogs.find(dialog);
    return found != Dialogs().dialogs.end() ? found->second.templateId : 0;
}

// Blocks until the dialog is ended or destroyed, the thread is told to quit or reading a message
// fails; the result is -1 unless EndDialog gave one. The table is checked before each wait, so a
// dialog already ended in WM_INITDIALOG or by a watcher returns without waiting for a message. The
// dialog window itself is left for the caller to destroy.
INT_PTR RunModalLoop(HWND dialog, const std::function<bool(MSG&)>& preTranslate) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    // An owner that was already disabled, for instance by an outer modal loop, is left alone here
    // and at the end; enabling it would let input through too early.
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    SetActiveWindow(dialog);
    const RunningModalLoop running(preTranslate);
    // The copy keeps this iteration valid while the thread's list changes; a watcher added
    // meanwhile is first called for the next modal loop.
    const auto watchers = modalWatchers; // a watcher may add or remove watchers
    for (const auto& [number, watcher] : watchers)
        watcher(dialog);

    INT_PTR result = -1;
    for (;;) {
        {
            std::lock_guard lock(Dialogs().mutex);
            auto found = Dialogs().dialogs.find(dialog);
            if (found == Dialogs().dialogs.end())
                break; // destroyed without EndDialog
            if (found->second.ended) {
                result = found->second.result;
                break;
            }
        }
        MSG message{};
        // No window filter, so messages for the thread's other windows are handled too while the
        // dialog is open.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // Reading WM_QUIT consumed it, so it is posted again for the loop outside this one;
            // otherwise only the innermost loop would end.
            PostQuitMessage(static_cast<int>(message.wParam));
            // Ended before the quit came (its wake-up taken by a pump): its result stands.
            std::lock_guard lock(Dialogs().mutex);
            auto found = Dialogs().dialogs.find(dialog);
            if (found != Dialogs().dialogs.end() && found->second.ended)
                result = found->second.result;
            break;
        }
        if (got < 0)
            break;
        // True means the message has been dealt with in full, so dispatching it here would deliver
        // it twice.
        if (preTranslate && preTranslate(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The owner may have been destroyed while the dialog was up.
    if (ownerWasEnabled && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
    return result;
}

// Only the innermost loop is asked. If it was started with an empty function the answer is false,
// and the loops below it on the stack aren't tried.
bool PreTranslateInInnermostModalLoop(MSG& message) {
    if (runningModalLoops.empty() || !*runningModalLoops.back())
        return false;
    return (*runningModalLoops.back())(message);
}

bool InModalLoop() {
    return !runningModalLoops.empty();
}

int AddModalWatcher(std::function<void(HWND dialog)> watcher) {
    const int number = nextWatcherNumber++;
    modalWatchers.emplace_back(number, std::move(watcher));
    return number;
}

// A number that isn't in this thread's list changes nothing.
void RemoveModalWatcher(int number) {
    std::erase_if(modalWatchers, [number](const auto& entry) { return entry.first == number; });
}

} // namespace platform

// The instance is ignored: the template is found by its number alone. A missing template gives
// null.
HWND CreateDialogParamW(HINSTANCE, LPCWSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM initParam) {
    const auto dialogTemplate = LoadNamedTemplate(templateName);
    if (!dialogTemplate)
        return nullptr;
    return platform::CreateDialogFromTemplate(*dialogTemplate, parent, procedure, initParam);
}

INT_PTR DialogBoxParamW(HINSTANCE, LPCWSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM initParam) {
    const auto dialogTemplate = LoadNamedTemplate(templateName);
    // The same answer as for a dialog that can't be created, so callers have one failure value to
    // check.
    if (!dialogTemplate)
        return -1;
    return platform::DialogBoxFromTemplate(*dialogTemplate, parent, procedure, initParam);
}

// Records the result and wakes the loop; it doesn't destroy the window or stop the calling code,
// and RunModalLoop returns only when control is back at its check. A second call before then
// replaces the result. A window with no entry in the table fails with ERROR_INVALID_WINDOW_HANDLE.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    {
        std::lock_guard lock(Dialogs().mutex);
        auto found = Dialogs().dialogs.find(dialog);
        if (found == Dialogs().dialogs.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Set before the window is hidden and the loop woken, so that the loop finds the flag when
        // it looks. The lock is released first, as hiding sends messages that may come back to
        // this table.
        found->second.ended = true;
        found->second.result = result;
    }
    ShowWindow(dialog, SW_HIDE);
    // The modal loop may be waiting for a message.
    PostMessageW(dialog, WM_NULL, 0, 0);
    platform::messages_internal::EndLoopOf(dialog);
    return TRUE;
}

namespace {

// A dialog left for another window keeps the control that had the focus...
void SaveFocus(HWND dialog) {
    // If the focus is already outside the dialog, nothing is saved by this call.
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(dialog, focus))
        platform::KeepFocusToGiveBack(dialog, focus);
}

// ...and gives it the focus back when it is active again (an owned window it opened
// closed), unless the control went out of use meanwhile or the dialog has ended.
void GiveFocusBack(HWND dialog) {
    HWND kept = platform::FocusToGiveBack(dialog);
    HWND focus = GetFocus();
    // A focus already inside the dialog is left alone, so activating it doesn't undo a move the
    // program made itself.
    if (kept == nullptr || !IsChild(dialog, kept) || (focus != nullptr && IsChild(dialog, focus)))
        return;
    {
        std::lock_guard lock(Dialogs().mutex);
        auto found = Dialogs().dialogs.find(dialog);
        if (found != Dialogs().dialogs.end() && found->second.ended)
            return;
    }
    // IsWindowVisible also covers hidden ancestors, such as a wizard page no longer shown, which
    // the control's own style bits don't reveal.
    if (IsWindowVisible(kept) && TakesInput(kept))
        SetFocus(kept);
}

} // namespace

// The window procedure of the dialog class. The dialog procedure sees each message first: a
// nonzero return means handled, and the real answer is then what it stored in DWLP_MSGRESULT. A
// zero return leads to the default handling below, where closing turns into an IDCANCEL command,
// activation saves or restores the focus and WM_NCDESTROY clears the table entry.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (procedure != nullptr) {
        // Cleared before the call, so a procedure that handles a message without storing an answer
        // gives 0 and not the value left by an earlier message.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        const INT_PTR handled = procedure(dialog, message, wParam, lParam);
        // These answer with the procedure's own value.
        if (message == WM_INITDIALOG || message == WM_CTLCOLORDLG ||
            message == WM_CTLCOLORBTN || message == WM_CTLCOLORSTATIC ||
            message == WM_CTLCOLOREDIT)
            return handled;
        // Handling the message may have destroyed the dialog, and then there is no stored answer
        // to read.
        if (handled)
            return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
    }
    switch (message) {
    case WM_CLOSE:
        SendCommand(dialog, IDCANCEL);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE)
            SaveFocus(dialog);
        else
            GiveFocusBack(dialog);
        return 0;
    case WM_NCDESTROY: {
        WPARAM font = 0;
        bool running = false;
        std::function<void(WPARAM)> release;
        {
            std::lock_guard lock(Dialogs().mutex);
            auto found = Dialogs().dialogs.find(dialog);
            if (found != Dialogs().dialogs.end()) {
                font = found->second.font;
                // Also true for a modeless dialog, as the table doesn't record whether a modal
                // loop is running.
                running = !found->second.ended;
            }
            // The missing entry is what makes RunModalLoop stop, so it is erased before the loop
            // is woken. It also keeps a later window with the same handle from inheriting this
            // state.
            Dialogs().dialogs.erase(dialog);
            release = Dialogs().fonts.release;
        }
        // Destroyed without EndDialog inside its modal loop's wait: nothing else wakes it.
        if (running)
            platform::messages_internal::EndLoopOf(dialog);
        if (font != 0 && release)
            release(font);
        return 0;
    }
    case WM_INITDIALOG:
    case WM_COMMAND:
        return 0;
    default:
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

// Answers TRUE when the message has been used up, including the ordinary case at the end where it
// is translated and dispatched here; the caller must then not dispatch it again. FALSE means it
// belongs to neither the dialog nor its children. Enter, Escape and Tab return before
// TranslateMessage, so the focused control gets no character for them.
BOOL IsDialogMessageW(HWND dialog, LPMSG message) {
    if (message == nullptr || dialog == nullptr)
        return FALSE;
    if (message->hwnd != dialog && !IsChild(dialog, message->hwnd))
        return FALSE;
    if (message->message == WM_KEYDOWN) {
        // The focused control is asked first, so a control that wants all keys keeps Enter and Tab
        // for itself; those then go through the ordinary dispatch.
        const LRESULT wants =
            SendMessageW(message->hwnd, WM_GETDLGCODE, message->wParam,
                         reinterpret_cast<LPARAM>(message));
        switch (message->wParam) {
        case VK_RETURN:
            if ((wants & DLGC_WANTALLKEYS) != 0)
                break;
            SendCommand(dialog, ButtonEnterPresses(dialog, GetFocus()));
            return TRUE;
        case VK_ESCAPE:
            SendCommand(dialog, IDCANCEL);
            return TRUE;
        case VK_TAB:
            if ((wants & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) != 0)
                break;
            // GetKeyState sets the high bit while a key is held, so a negative value means Shift
            // is down and the move goes backwards. A dialog without tab stops still swallows the
            // key.
            if (HWND next = NextTabStop(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0)) {
                SetFocus(next);
                MoveDefaultLook(dialog, next);
                // A field entered with the keyboard has its text selected, ready to be typed over.
                if ((SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0)
                    SendMessageW(next, EM_SETSEL, 0, -1);
            }
            return TRUE;
        default:
            break;
        }
    }
    TranslateMessage(message);
    DispatchMessageW(message);
    return TRUE;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int bufferLength) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr) {
        // The buffer is ended even when the control doesn't exist, so a caller that ignores the
        // return value reads an empty string.
        if (buffer != nullptr && bufferLength > 0)
            buffer[0] = u'\0';
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(item, buffer, bufferLength));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The same bits print differently by sign: 0xFFFFFFFF becomes "-1" when signed and
    // "4294967295" when not.
    const std::string digits = isSigned ? std::to_string(static_cast<int>(value))
                                        : std::to_string(value);
    const std::u16string text(digits.begin(), digits.end());
    return SetDlgItemTextW(dialog, id, text.c_str());
}

// Accepts leading spaces, a minus sign if isSigned, and then digits to the very end; anything else
// gives 0 with *translated FALSE. As 0 is also a valid number, only *translated tells the two
// apart. "-42" read as signed gives 4294967254, which is -42 once cast to int.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated != nullptr)
        *translated = FALSE;
    char16_t buffer[32] = {};
    const UINT length = GetDlgItemTextW(dialog, id, buffer, 32);
    std::size_t at = 0;
    while (at < length && buffer[at] == u' ')
        ++at;
    const bool negative = isSigned && at < length && buffer[at] == u'-';
    if (negative)
        ++at;
    // Catches empty text, spaces only and a lone minus sign.
    if (at == length)
        return 0;
    // Beyond an int for a signed number, beyond an unsigned one otherwise: not translated.
    const long long most = !isSigned ? 0xFFFFFFFFLL : negative ? 0x80000000LL : 0x7FFFFFFFLL;
    long long value = 0;
    for (; at < length; ++at) {
        if (buffer[at] < u'0' || buffer[at] > u'9')
            return 0;
        value = value * 10 + (buffer[at] - u'0');
        // Checked after each digit, so value never exceeds ten times the limit plus 9 and can't
        // overflow 64 bits however many digits follow. A signed "2147483648" stops here, while
        // "-2147483648" just fits.
        if (value > most)
            return 0;
    }
    if (translated != nullptr)
        *translated = TRUE;
    return static_cast<UINT>(negative ? -value : value);
}

// A missing control answers 0, so IsDlgButtonChecked reports it as BST_UNCHECKED.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item != nullptr ? SendMessageW(item, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND item = GetDlgItem(dialog, id);
    if (item == nullptr)
        return FALSE;
    SendMessageW(item, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (rect == nullptr)
        return FALSE;
    // Uses the dialog's own font units if it has them, so the result agrees with how its controls
    // were laid out.
    ScaleByBaseUnits(*rect, BaseUnitsOf(dialog));
    return TRUE;
}

LONG GetDialogBaseUnits() {
    std::lock_guard lock(Dialogs().mutex);
    // The horizontal unit is in the low word and the vertical one in the high word: 6 and 13 give
    // 0x000D0006. These are the process's units, not those of a particular dialog.
    return static_cast<LONG>(
        MAKELPARAM(static_cast<WORD>(Dialogs().baseX), static_cast<WORD>(Dialogs().baseY)));
}
