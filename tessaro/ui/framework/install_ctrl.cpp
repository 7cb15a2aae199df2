/*
 * Draws a row of step pictures and one large picture, loading each from its bitmap resource again
 * at every paint. The setters only store names and ids, SetCurrentStep moves the highlight and
 * repaints through the parent, and WindowProc passes paint requests to Paint. The number of step
 * names decides how many steps exist, so the names must be set before a step can be chosen.
 */
#include "tessaro/ui/framework/install_ctrl.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/redraw_window.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/kit_painting.h"

namespace {

constexpr int kStepPitch = 31;
constexpr int kStepWidth = 30;
constexpr int kLargeWidth = 152;
constexpr int kLargeHeight = 138;

// Copies the bitmap `id` from its top-left corner; a missing picture draws nothing.
void DrawPicture(HDC dc, UINT id, int x, int y, int width, int height) {
    auto* bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0,
                                                   LR_DEFAULTSIZE | LR_LOADTRANSPARENT));
    if (!bitmap)
        return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    // Source and target sizes are equal, so nothing is scaled: a 30 x 30 picture drawn 20 high
    // shows its top 20 rows.
    StretchBlt(dc, x, y, width, height, source, 0, 0, width, height, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a device context, so the old one
    // goes back first.
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(bitmap);
}

} // namespace

CInstallCtrl::CInstallCtrl() = default;

CInstallCtrl::~CInstallCtrl() = default;

void CInstallCtrl::SetLayout(int first, int second) {
    cLayoutFirst = first;
    cLayoutSecond = second;
    cCurrent = 0;
}

void CInstallCtrl::SetOwnerObject(void* owner) {
    if (owner)
        cOwner = owner;
}

void CInstallCtrl::SetCurrentStep(std::size_t step) {
    // Without names even step 0 is refused.
    if (step >= cStepNames.size())
        return;
    cCurrent = step;
    if (CWnd* parent = GetParent())
        parent->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

LRESULT CInstallCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT painted = 0;
    if (platform::HandleKitPainting(m_hWnd, message, wParam, [this](HDC dc) { Paint(dc); }, painted))
        return painted;
    return CWnd::WindowProc(message, wParam, lParam);
}

void CInstallCtrl::Paint(HDC dc) {
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int height = window.bottom - window.top;
    for (std::size_t step = 0; step < cStepNames.size(); ++step) {
        // Step 2 starts at 62 and covers 62 to 91, leaving column 92 free before step 3 at 93.
        const int x = kStepPitch * static_cast<int>(step);
        const bool current = step == cCurrent;
        if (step < cStepBitmaps.size())
            DrawPicture(dc, cStepBitmaps[step] + (current ? 1 : 0), x, 0, kStepWidth, current ? 30 : 20);
        // In a window 400 high the large picture starts at 200 - 138 = 62.
        if (current && step < cLargeBitmaps.size())
            DrawPicture(dc, cLargeBitmaps[step], 6, height / 2 - kLargeHeight, kLargeWidth, kLargeHeight);
    }
}
