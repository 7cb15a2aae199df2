#pragma once

// A top-level CWnd for the kits' tests: the parent their controls notify
// (and reflect notifications through), recording the WM_COMMAND and
// WM_NOTIFY codes that reach it.

#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/mfc/cwnd.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {

class KitFrame : public CWnd {
public:
    KitFrame();
    ~KitFrame() override;

    struct Notice {
        UINT message; // WM_COMMAND or WM_NOTIFY
        UINT id;
        UINT code;
        LPARAM lParam;
    };
    std::vector<Notice> notices;
    // Sees each WM_NOTIFY before it is recorded.
    std::function<void(NMHDR&)> onNotify;

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// What a window draws into a recording DC of its own (WM_PRINTCLIENT).
DrawLog PrintClient(HWND window);
// The calls of one function in a drawing.
std::vector<DrawCall> CallsOf(const DrawLog& log, const std::string& function);

} // namespace platform::testing
