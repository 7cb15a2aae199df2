#pragma once

// Strip effects for a top-level window: it is drawn strip by strip (show) or
// wiped away strip by strip (hide). The strips are drawn in a top-level window
// of our own laid over the window's place, from pictures taken beforehand.

#include "platform/ui/mfc/cdialog.h"

#include <atomic>
#include <vector>

// The strips each step of an effect draws, in window coordinates, clipped to
// the window. Every kind covers the whole window by its last step, and a strip
// as large as the window makes a single step. Kinds outside 0 to 5 draw nothing.
std::vector<std::vector<RECT>> WindowAnimaSteps(bool show, int kind, int width, int height, int strip);

class CWindowAnima {
public:
    CWindowAnima(CWnd* window, DWORD options);
    virtual ~CWindowAnima();
    CWindowAnima(const CWindowAnima&) = delete;
    CWindowAnima& operator=(const CWindowAnima&) = delete;

    void AttachWindow(CWnd* window);
    void ShowEffect(int kind, int strip, int delay);
    void HideEffect(int kind, int strip, int delay);

    // The window the strips are drawn in while an effect plays (null otherwise).
    HWND EffectWindow() const { return cOverlay; }

private:
    void DropImage();
    void TakeBackground();
    int ChooseKind(int kind) const;
    void Play(bool show, int kind, int strip, int delay);

    CWnd* cWindow = nullptr;
    HDC cImageDc = nullptr;
    HBITMAP cImageOld = nullptr;
    HDC cBackgroundDc = nullptr;
    HBITMAP cBackgroundOld = nullptr;
    RECT cRect{};
    int cWidth = 0;
    int cHeight = 0;
    DWORD cOptions = 0;
    std::atomic<HWND> cOverlay = nullptr;
};
