#pragma once

// A top-level CWnd for the kits' tests: the parent their controls notify
// (and reflect notifications through), recording the WM_COMMAND and
// WM_NOTIFY codes that reach it.

#include "platform/ui/mfc/cwnd.h"

#include <functional>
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

} // namespace platform::testing
