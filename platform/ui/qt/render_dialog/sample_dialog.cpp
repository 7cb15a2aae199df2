#include "platform/ui/qt/render_dialog/sample_dialog.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/mfc/owner_draw.h"
#include "platform/ui/mfc/paint.h"

#include <string>

namespace render_dialog {
namespace {

constexpr char SampleTemplate[] = R"(DIALOG 1 0 0 230 130
STYLE DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU
CAPTION "Backup"
FONT 9 "Segoe UI"
CONTROL 1 "Button" "OK" 118 110 50 14 BS_OWNERDRAW|WS_TABSTOP
CONTROL 2 "Button" "Cancel" 173 110 50 14 BS_OWNERDRAW|WS_TABSTOP
)";

constexpr COLORREF BandFrom = RGB(32, 96, 160);
constexpr COLORREF BandTo = RGB(120, 180, 230);
constexpr COLORREF Ink = RGB(30, 30, 30);
constexpr COLORREF Accent = RGB(0, 120, 215);

TRIVERTEX Vertex(int x, int y, COLORREF color) {
    return TRIVERTEX{x, y, static_cast<COLOR16>(GetRValue(color) << 8),
                     static_cast<COLOR16>(GetGValue(color) << 8),
                     static_cast<COLOR16>(GetBValue(color) << 8), 0};
}

void Fill(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Frame(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Text(HDC dc, const std::u16string& text, RECT rect, UINT format, COLORREF color) {
    SetTextColor(dc, color);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

void PaintDialog(HWND dialog) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(dialog, &paint);
    if (dc == nullptr)
        return;
    RECT client{};
    GetClientRect(dialog, &client);
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);

    TRIVERTEX band[] = {Vertex(0, 0, BandFrom), Vertex(client.right, 36, BandTo)};
    GRADIENT_RECT mesh{0, 1};
    GradientFill(dc, band, 2, &mesh, 1, GRADIENT_FILL_RECT_H);
    Text(dc, u"Backup finished", RECT{12, 0, client.right - 12, 36},
         DT_SINGLELINE | DT_VCENTER | DT_LEFT, RGB(255, 255, 255));

    const int left = 12;
    const int right = client.right - 12;
    Text(dc, u"1,204 items saved to \u201cMy backups\u201d.", RECT{left, 46, right, 64}, DT_LEFT,
         Ink);
    Text(dc, u"\u0627\u0643\u062a\u0645\u0644 \u0627\u0644\u0646\u0633\u062e "
             u"\u0627\u0644\u0627\u062d\u062a\u064a\u0627\u0637\u064a.",
         RECT{left, 66, right, 84}, DT_RIGHT | DT_RTLREADING, Ink);
    Text(dc, u"\u30d0\u30c3\u30af\u30a2\u30c3\u30d7\u304c\u5b8c\u4e86\u3057\u307e\u3057\u305f\u3002",
         RECT{left, 86, right, 104}, DT_LEFT, Ink);

    const RECT gauge{left, 110, left + 140, 122};
    Fill(dc, gauge, RGB(255, 255, 255));
    Fill(dc, RECT{gauge.left, gauge.top, gauge.left + 105, gauge.bottom}, Accent);
    Frame(dc, gauge, RGB(160, 160, 160));
    RECT check{left, 128, left + 13, 141};
    DrawFrameControl(dc, &check, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
    Text(dc, u"Verify the copies", RECT{left + 18, 127, right, 143}, DT_LEFT | DT_SINGLELINE, Ink);

    SelectObject(dc, oldFont);
    EndPaint(dialog, &paint);
}

void PaintButton(const DRAWITEMSTRUCT& item) {
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    const bool primary = item.CtlID == IDOK;
    Fill(item.hDC, item.rcItem, pushed ? RGB(200, 200, 200) : primary ? Accent : RGB(225, 225, 225));
    Frame(item.hDC, item.rcItem, primary ? RGB(0, 84, 153) : RGB(160, 160, 160));
    SetBkMode(item.hDC, TRANSPARENT);
    SelectObject(item.hDC,
                 reinterpret_cast<HGDIOBJ>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    const int length = GetWindowTextLengthW(item.hwndItem);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    GetWindowTextW(item.hwndItem, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    Text(item.hDC, text, item.rcItem, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
         primary ? RGB(255, 255, 255) : Ink);
}

INT_PTR SampleProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(dialog, &client);
        Fill(reinterpret_cast<HDC>(wParam), client, GetSysColor(COLOR_BTNFACE));
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_PAINT:
        PaintDialog(dialog);
        return TRUE;
    case WM_DRAWITEM:
        PaintButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

HWND CreateSampleDialog() {
    std::string error;
    const auto sample = platform::ParseDialogTemplate(SampleTemplate, error);
    if (!sample)
        return nullptr;
    return platform::CreateDialogFromTemplate(*sample, nullptr, SampleProcedure, 0);
}

} // namespace render_dialog
