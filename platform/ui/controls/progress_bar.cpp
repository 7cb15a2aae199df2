/*
 * Keeps a range, a position, a step and colours that PBM_ messages read and change, and draws them
 * as a partly filled bar. Handle() changes the fields and asks for a repaint, while Paint() only
 * reads them. Each new position goes through Clamp(), and Paint() relies on that to keep the
 * filled part inside the frame.
 */
#include "platform/ui/controls/progress_bar.h"

#include "platform/ui/controls/flat_look.h"

#include <algorithm>
#include <utility>

namespace platform {

// The range is stored as given, so low_ may be above high_; std::clamp needs its bounds in order,
// hence the min and max.
int ProgressBar::Clamp(long long position) const {
    return static_cast<int>(std::clamp<long long>(position, std::min(low_, high_), std::max(low_, high_)));
}

int ProgressBar::SetPosition(int position) {
    const int previous = position_;
    position_ = Clamp(position);
    if (position_ != previous)
        Invalidate();
    return previous;
}

LRESULT ProgressBar::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        // Taken before the fields change. Each end is cut to 16 bits, so a wider range does not
        // come back whole; PBM_GETRANGE gives the full values.
        const LRESULT previous = MAKELRESULT(static_cast<WORD>(low_), static_cast<WORD>(high_));
        if (message == PBM_SETRANGE) {
            low_ = LOWORD(lParam);
            high_ = HIWORD(lParam);
        } else {
            low_ = static_cast<int>(wParam);
            high_ = static_cast<int>(lParam);
        }
        // The new range may leave the old position outside: 70 becomes 50 when the range shrinks
        // to 0..50.
        position_ = Clamp(position_);
        Invalidate();
        return previous;
    }
    case PBM_GETRANGE:
        if (lParam != 0)
            *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{low_, high_};
        return wParam != 0 ? low_ : high_;
    case PBM_SETPOS:
        return SetPosition(static_cast<int>(wParam));
    case PBM_GETPOS:
        return position_;
    case PBM_DELTAPOS:
        // Added as long long, because the sum of two ints can overflow an int before Clamp() sees
        // it.
        return SetPosition(Clamp(static_cast<long long>(position_) + static_cast<int>(wParam)));
    case PBM_SETSTEP:
        return std::exchange(step_, static_cast<int>(wParam));
    case PBM_GETSTEP:
        return step_;
    case PBM_STEPIT: {
        // Stepping past the end starts again from the beginning, as the system does.
        long long next = static_cast<long long>(position_) + step_;
        // What is left over past the upper end counts from the lower one: in 0..50, position 50
        // with step 20 gives 70, then 0 + 20 = 20. A negative step does not wrap; Clamp() stops it
        // at the lower end.
        if (next > std::max(low_, high_))
            next = std::min(low_, high_) + (next - std::max(low_, high_));
        const int previous = position_;
        position_ = Clamp(next);
        Invalidate();
        return previous;
    }
    case PBM_SETBARCOLOR:
        Invalidate();
        return static_cast<LRESULT>(std::exchange(bar_, static_cast<COLORREF>(lParam)));
    case PBM_GETBARCOLOR:
        return static_cast<LRESULT>(bar_);
    case PBM_SETBKCOLOR:
        Invalidate();
        return static_cast<LRESULT>(std::exchange(background_, static_cast<COLORREF>(lParam)));
    case PBM_GETBKCOLOR:
        return static_cast<LRESULT>(background_);
    case PBM_SETMARQUEE:
        marquee_ = wParam != 0;
        Invalidate();
        return TRUE;
    case PBM_SETSTATE:
        Invalidate();
        return std::exchange(state_, static_cast<int>(wParam));
    case PBM_GETSTATE:
        return state_;
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

void ProgressBar::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    painter.Fill(client, background_ == CLR_DEFAULT ? painter.Colours().face : background_);
    painter.Frame(client, painter.Colours().border);
    const RECT inside{client.left + 1, client.top + 1, client.right - 1, client.bottom - 1};
    const long long span = static_cast<long long>(std::max(low_, high_)) - std::min(low_, high_);
    // An empty range would divide by zero below; the background and border are already drawn by
    // then.
    if (span <= 0 || inside.right <= inside.left || inside.bottom <= inside.top)
        return;
    const long long done = marquee_ ? span : static_cast<long long>(position_) - std::min(low_, high_);
    RECT filled = inside;
    // Multiplying before dividing keeps the fraction: 100 pixels at 25 of 100 give 25, so a bar
    // starting at 1 ends at 26. A vertical bar moves its top up from the bottom instead.
    if (HasStyle(PBS_VERTICAL))
        filled.top = inside.bottom - static_cast<LONG>((inside.bottom - inside.top) * done / span);
    else
        filled.right = inside.left + static_cast<LONG>((inside.right - inside.left) * done / span);
    // Laid out right to left, the bar fills from the right.
    filled = Placed(filled, inside);
    if (filled.right > filled.left && filled.bottom > filled.top)
        painter.Fill(filled, bar_ == CLR_DEFAULT ? painter.Colours().highlight : bar_);
}

} // namespace platform
