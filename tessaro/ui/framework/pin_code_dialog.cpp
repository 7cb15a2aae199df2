/*
 * Builds the keypad once in OnInitDialog, then slides it in and out through ToggleKeypad, with a
 * fresh shuffle before it reappears. The captions on the buttons are the only record of the
 * shuffle: Randomized writes them and fOnPinButton reads back the one on the pressed key. cShown
 * decides which way the next toggle goes, and the toggle button's "<" or ">" follows it.
 */
#include "tessaro/ui/framework/pin_code_dialog.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/redraw_window.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <random>
#include <utility>

namespace {

constexpr int kKeyWidth = 28;
constexpr int kKeyHeight = 20;
constexpr int kMargin = 10;
constexpr int kGap = 5;
// Strip width in pixels and pause in milliseconds, handed to the slide effect: a pad 114 wide
// takes 17 strips of 7, the last one only 2 wide.
constexpr int kSlideStrip = 7;
constexpr int kSlideDelay = 20;

// Key ids row by row, as they stand on the pad.
constexpr std::array<std::array<UINT, 3>, 4> kKeyRows{{{119, 120, 121}, {122, 123, 124}, {125, 126, 127}, {129, 128, 130}}};
// Which key shows which shuffled label: label 0 on 128, 1-9 on 119-127, 10 on 130, 11 on 129.
constexpr std::array<UINT, 12> kLabelKeys{128, 119, 120, 121, 122, 123, 124, 125, 126, 127, 130, 129};

} // namespace

// The command range takes in all twelve key ids, so a key given an id outside 119-130 would no
// longer reach fOnPinButton.
BEGIN_MESSAGE_MAP(CPinCodeDialog, CDialogFather)
    AFX_ON_WM(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
    ON_COMMAND_RANGE(119, 130, &CPinCodeDialog::fOnPinButton)
END_MESSAGE_MAP()

CPinCodeDialog::CPinCodeDialog(CWnd* targetEdit, CWnd* toggleButton, CWnd* parent)
    : CDialogFather(IDD, parent), cTargetEdit(targetEdit), cToggleButton(toggleButton) {}

CPinCodeDialog::~CPinCodeDialog() = default;

BOOL CPinCodeDialog::OnInitDialog() {
    CDialogFather::OnInitDialog();
    for (std::size_t key = 0; key < kLabelKeys.size(); ++key)
        cKeys[key].SubclassButton(nullptr, kLabelKeys[key], this, cSkinned);
    for (std::size_t row = 0; row < kKeyRows.size(); ++row)
        for (std::size_t column = 0; column < kKeyRows[row].size(); ++column)
            if (CWnd* key = GetDlgItem(static_cast<int>(kKeyRows[row][column])))
                key->MoveWindow(kMargin + static_cast<int>(column) * (kKeyWidth + kGap),
                                kMargin + static_cast<int>(row) * (kKeyHeight + kGap), kKeyWidth, kKeyHeight);
    // Three columns give 3 * 28 + 2 * 10 + 2 * 5 = 114 and four rows give 4 * 20 + 2 * 10 + 3 * 5
    // = 115.
    MoveWindow(0, 0, 3 * kKeyWidth + 2 * kMargin + 2 * kGap, 4 * kKeyHeight + 2 * kMargin + 3 * kGap);
    SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    Randomized();
    ShowWindow(SW_SHOW);
    // The effect is made only if the pad really became visible. Without it ToggleKeypad still
    // works, but shows and hides at once.
    if (IsWindowVisible()) {
        cWindowAnima = std::make_unique<CWindowAnima>(this, 0);
        ShowWindow(SW_SHOW);
    }
    cShown = TRUE;
    if (cToggleButton)
        cToggleButton->SetWindowText(u"<");
    cFirstShow = TRUE;
    return TRUE;
}

void CPinCodeDialog::Randomized() {
    std::array<std::u16string, 12> labels{u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"*", u"#"};
    // The system's source, not a clock seed: two shuffles in the same second differ.
    std::random_device source;
    // Each label from the second on swaps with one at or before its own place. The range must
    // include k itself, so that a label may also stay put; leaving it out would rule out many
    // orders.
    for (std::size_t k = 1; k < labels.size(); ++k) {
        std::uniform_int_distribution<std::size_t> pick(0, k);
        std::swap(labels[k], labels[pick(source)]);
    }
    for (std::size_t label = 0; label < labels.size(); ++label)
        SetDlgItemText(static_cast<int>(kLabelKeys[label]), labels[label]);
}

void CPinCodeDialog::fOnPinButton(UINT id) {
    TraceWriteA(0x28, "CPinCodeDialog::fOnPinButton IN");
    if (cTargetEdit && cTargetEdit->m_hWnd) {
        const std::u16string caption = GetDlgItemText(static_cast<int>(id));
        DWORD start = 0;
        DWORD end = 0;
        cTargetEdit->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        // The selection goes first and the text is read afterwards, so the position is clamped to
        // what remains. With "1234" and 1 to 3 selected, "14" is left, the position is min(1, 2) =
        // 1, and "*" gives "1*4".
        if (start != end)
            cTargetEdit->SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u""));
        const std::u16string text = cTargetEdit->GetWindowText();
        const auto at = static_cast<WPARAM>(std::min<std::size_t>(std::min(start, end), text.size()));
        // Typed in as a replacement of the empty selection there, so that the
        // target's length limit holds, as it does for the keyboard.
        cTargetEdit->SendMessage(EM_SETSEL, at, static_cast<LPARAM>(at));
        cTargetEdit->SendMessage(EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(caption.c_str()));
    }
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    TraceWriteA(0x28, "CPinCodeDialog::fOnPinButton OUT");
}

void CPinCodeDialog::ToggleKeypad() {
    cFirstShow = FALSE;
    if (!cShown) {
        // Shuffled before the slide, so the keys that slide out are the ones that stay.
        Randomized();
        // The effect runs before ShowWindow and before cShown changes, so IsShown still gives the
        // old state while the keys slide.
        if (cWindowAnima) {
            cWindowAnima->AttachWindow(this);
            cWindowAnima->ShowEffect(1, kSlideStrip, kSlideDelay);
        }
        ShowWindow(SW_SHOW);
        cShown = TRUE;
        if (cToggleButton)
            cToggleButton->SetWindowText(u"<");
    } else {
        if (cWindowAnima) {
            cWindowAnima->AttachWindow(this);
            cWindowAnima->HideEffect(1, kSlideStrip, kSlideDelay);
        }
        ShowWindow(SW_HIDE);
        cShown = FALSE;
        if (cToggleButton)
            cToggleButton->SetWindowText(u">");
    }
}

// Runs again whenever the pad goes from hidden to shown, so its place in the window order is
// renewed each time. SWP_NOACTIVATE keeps this from taking the activation.
void CPinCodeDialog::OnShowWindow(BOOL show, UINT) {
    // Under the password dialog, so it comes out from beneath it.
    if (show)
        ::SetWindowPos(m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}
