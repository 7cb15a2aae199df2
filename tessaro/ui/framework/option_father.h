#pragma once

// The base of the option pages: they hide the controls that do not apply,
// add each hidden control's height to the layout offset, and shift the
// controls that follow up by it.

#include "tessaro/ui/framework/dialog_father.h"

class COptionFather : public CDialogFather {
public:
    using CDialogFather::CDialogFather;

    void HideControl(int id);
    void SetLayoutOffset(int offset) { cLayoutOffset = offset; }
    void AddLayoutOffset(int offset) { cLayoutOffset += offset; }
    int GetLayoutOffset() const { return cLayoutOffset; }
    // Moves the control up by the layout offset (less 4 pixels), keeping its left and size.
    void ShiftControl(int id);

protected:
    int cLayoutOffset = 0;
};
