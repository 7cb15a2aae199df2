#pragma once

// "msctls_progress32": a range, a position kept inside it, a step, bar and
// background colours and a marquee mode; painted as a flat bar filled up to
// the position (from the bottom with PBS_VERTICAL).

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/control_messages.h"

namespace platform {

class ProgressBar : public Control {
public:
    using Control::Control;
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    // Answers the previous position.
    int SetPosition(int position);
    // Wide, so that a step or a move past what an int holds still lands at an end.
    int Clamp(long long position) const;

    int low_ = 0;
    int high_ = 100;
    int position_ = 0;
    int step_ = 10;
    COLORREF bar_ = CLR_DEFAULT;
    COLORREF background_ = CLR_DEFAULT;
    bool marquee_ = false;
    int state_ = 1;
};

} // namespace platform
