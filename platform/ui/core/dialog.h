#pragma once

// The dialog manager: dialogs built from templates (platform/ui/core/dialog_template.h),
// their dialog procedures, modal loops that nest, and end codes. A dialog is
// a window of class "#32770" whose window procedure is DefDlgProcW; controls
// are created by class name, so the control classes must be registered first.

#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/dialog_template.h"
#include "platform/ui/core/window_types.h"

#include <functional>
#include <string>

using DLGPROC = INT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr char16_t WC_DIALOG[] = u"#32770";
// The dialog's extra bytes: the answer of the message being handled, the dialog
// procedure, and a value of the caller's.
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT));
inline constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
inline constexpr int DLGWINDOWEXTRA = DWLP_USER + static_cast<int>(sizeof(LONG_PTR));

// `templateName` is MAKEINTRESOURCEW(id). Null (with the last error) when the
// template is missing or a control cannot be created.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM initParam);
// Runs a modal loop with the owner disabled; answers the EndDialog code, or -1
// when the dialog could not be made.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent, DLGPROC procedure,
                        LPARAM initParam);
// Ends the dialog's modal loop with `result` once the current message is handled.
BOOL EndDialog(HWND dialog, INT_PTR result);

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Keyboard handling of dialogs: Enter presses the default button, Escape
// cancels, Tab moves the focus. Answers TRUE when the message was for the
// dialog (and is then handled, dispatched included).
BOOL IsDialogMessageW(HWND dialog, LPMSG message);

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int bufferLength);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

// Dialog units to pixels with the dialog's base units: those of its template's
// font where it has them, else the process's.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The process's base units. Low word: horizontal base unit, high word: vertical.
LONG GetDialogBaseUnits();

namespace platform {

// The pixels of four horizontal and eight vertical dialog units: the average
// character width and the height of the dialog font. Tests and the presenter set them.
void SetDialogBaseUnits(int horizontal, int vertical);

// On, a dialog whose template names a font takes its base units from that
// font's metrics (DialogFontMaker::baseUnits), as the system does, so that
// templates scale to the fonts installed; off, every dialog uses the units
// above. The presenter turns it on. Answers the previous setting.
bool SetDialogUnitsFromTemplateFonts(bool fromFonts);

// Makes and frees the fonts that templates name (FONT), which the drawing layer
// owns: `make` answers an HFONT (as a WPARAM) for a size in points and a face.
// Each dialog sends its font to itself and its controls (WM_SETFONT) and frees
// it when it is destroyed. Without them dialogs keep the system font.
// `baseUnits` answers a made font's base units (four horizontal and eight
// vertical dialog units in pixels).
struct DialogFontMaker {
    std::function<WPARAM(int points, const std::u16string& face)> make;
    std::function<void(WPARAM font)> release;
    std::function<SIZE(WPARAM font)> baseUnits;
};
void SetDialogFontMaker(DialogFontMaker maker);

// Builds a dialog from a template (what CreateDialogParamW does after loading it).
HWND CreateDialogFromTemplate(const DialogTemplate& dialogTemplate, HWND parent,
                              DLGPROC procedure, LPARAM initParam);

// Runs a dialog from a template modally (what DialogBoxParamW does after loading it).
INT_PTR DialogBoxFromTemplate(const DialogTemplate& dialogTemplate, HWND parent,
                              DLGPROC procedure, LPARAM initParam);

// The template id a dialog was made from; 0 for none.
int DialogTemplateIdOf(HWND dialog);

// Runs a modal loop for a dialog until EndDialog (or WM_QUIT, which is posted
// again and answers -1): disables the owner, shows the dialog, tells the modal
// watchers, pumps, then enables the owner again. Each message first goes to
// `preTranslate`, which answers true when it handled it. The dialog stays.
INT_PTR RunModalLoop(HWND dialog, const std::function<bool(MSG&)>& preTranslate);

// The pre-translation of the calling thread's innermost running modal loop,
// for whatever pumps inside it (the test driver); false when none runs or it
// leaves the message alone.
bool PreTranslateInInnermostModalLoop(MSG& message);
bool InModalLoop();

// Told of every dialog a modal loop of the calling thread is about to run,
// after WM_INITDIALOG; the test driver answers dialogs through it. Answers a
// number for RemoveModalWatcher.
int AddModalWatcher(std::function<void(HWND dialog)> watcher);
void RemoveModalWatcher(int number);

} // namespace platform
