#pragma once

// The setup wizard's step strip: a small picture per step, the current one larger
// (the bitmap with the next id), and the current step's large picture below.

#include "platform/ui/mfc/cwnd.h"

#include <string>
#include <vector>

class CInstallCtrl : public CWnd {
public:
    static constexpr UINT ControlId = 32951;

    CInstallCtrl();
    ~CInstallCtrl() override;

    void SetStepNames(const std::vector<std::u16string>& names) { cStepNames = names; }
    void SetStepBitmaps(const std::vector<UINT>& ids) { cStepBitmaps = ids; }
    void SetLargeBitmaps(const std::vector<UINT>& ids) { cLargeBitmaps = ids; }
    // Keeps both values and goes back to the first step.
    void SetLayout(int first, int second);
    void SetOwnerObject(void* owner);
    // Ignored past the last step; otherwise redraws the parent at once.
    void SetCurrentStep(std::size_t step);
    std::size_t GetCurrentStep() const { return cCurrent; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc);

    std::vector<std::u16string> cStepNames;
    std::vector<UINT> cStepBitmaps;
    std::vector<UINT> cLargeBitmaps;
    std::size_t cCurrent = 0;
    int cLayoutFirst = 0;
    int cLayoutSecond = 0;
    void* cOwner = nullptr;
};
