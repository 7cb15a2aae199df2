/*
 * Implements the animation control's window class. ACM_OPENW reads a strip of square frames into a
 * Movie whose pointer sits in the window's extra bytes, and the other handlers fetch it from
 * there. PlayMovie starts a timer, each tick lets NextFrame move the current frame and invalidate
 * the window, and PaintFrame copies that frame from the strip. The parent hears of starts and
 * stops through ACN_START and ACN_STOP. CloseMovie frees the Movie on reopening, on an explicit
 * close and when the window is destroyed.
 */
#include "platform/ui/controls/animate_control.h"

#include "platform/ui/controls/control.h"
#include "platform/ui/controls/notifications.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/timers.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/png_files.h"
#include "platform/ui/gdi/paint.h"
#include "platform/win32/last_error.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr UINT_PTR FrameTimer = 1;
constexpr WORD LastFrame = 0xFFFF;

// What an open control plays; owned through the control's extra bytes.
struct Movie {
    // Owned by the movie, but the struct has no destructor: CloseMovie deletes the bitmap before
    // the struct.
    HBITMAP frames = nullptr;
    int frameSide = 0;
    int frameCount = 0;
    // Zero-based frame index; while playing it stays between from and to, both included.
    int current = 0;
    int from = 0;
    int to = 0;
    // Plays left after the one under way; -1 plays until stopped.
    int repeatsLeft = 0;
    bool playing = false;
};

// Null means that no movie is open, so callers check the result before using it.
Movie* MovieOf(HWND control) {
    return reinterpret_cast<Movie*>(GetWindowLongPtrW(control, 0));
}

// The result tells whether a movie is open, not whether it was playing. ACN_STOP goes out only
// when a running play ends, so a second stop sends no second notice.
BOOL StopMovie(HWND control) {
    Movie* movie = MovieOf(control);
    if (movie == nullptr || !movie->playing)
        return movie != nullptr ? TRUE : FALSE;
    KillTimer(control, FrameTimer);
    movie->playing = false;
    platform::NotifyParentCommand(control, ACN_STOP);
    return TRUE;
}

// Stopping comes first so that a running movie still reports ACN_STOP. The stored pointer is then
// cleared before the memory goes, so no later message can find a freed Movie. With no movie open,
// this only repaints.
void CloseMovie(HWND control) {
    StopMovie(control);
    Movie* movie = MovieOf(control);
    SetWindowLongPtrW(control, 0, 0);
    if (movie != nullptr)
        DeleteObject(movie->frames);
    delete movie;
    InvalidateRect(control, nullptr, TRUE);
}

// Frames are square: a strip whose width is not a whole number of its height is refused.
std::unique_ptr<Movie> ReadMovie(int id) {
    const auto file = platform::ResourceFolder() / "movies" / (std::to_string(id) + ".png");
    HBITMAP frames = platform::LoadBitmapFromPng(file);
    if (frames == nullptr) {
        // To the caller the movie is a resource, so a missing file is reported as a missing
        // resource name; other errors pass through unchanged.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    BITMAP size{};
    GetObjectW(frames, sizeof(size), &size);
    // The height is tested first because it is the divisor. A strip of 320 by 32 gives ten frames,
    // while 330 by 32 leaves a remainder of 10 and is refused.
    if (size.bmHeight <= 0 || size.bmWidth % size.bmHeight != 0) {
        DeleteObject(frames);
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto movie = std::make_unique<Movie>();
    movie->frames = frames;
    movie->frameSide = size.bmHeight;
    movie->frameCount = size.bmWidth / size.bmHeight;
    return movie;
}

BOOL PlayMovie(HWND control, int repeat, WORD from, WORD to) {
    Movie* movie = MovieOf(control);
    if (movie == nullptr)
        return FALSE;
    // With ten frames, from 2 and to 0xFFFF plays frames 2 to 9, while a `to` of 10 is refused. A
    // refused range returns before StopMovie, so the play under way goes on.
    const int last = to == LastFrame ? movie->frameCount - 1 : to;
    if (from > last || last >= movie->frameCount)
        return FALSE;
    StopMovie(control);
    movie->from = from;
    movie->to = last;
    movie->current = from;
    // The first play is not counted as a repeat: a count of 3 leaves 2.
    movie->repeatsLeft = repeat < 0 ? -1 : repeat - 1;
    if (repeat == 0)
        return TRUE;
    movie->playing = true;
    SetTimer(control, FrameTimer, MovieFrameMilliseconds, nullptr);
    InvalidateRect(control, nullptr, FALSE);
    platform::NotifyParentCommand(control, ACN_START);
    return TRUE;
}

// The old movie is closed before anything is checked, so a failed open leaves the control empty.
// Only numeric ids are accepted, because the id forms the file name.
BOOL OpenMovie(HWND control, LPCWSTR name) {
    CloseMovie(control);
    if (name == nullptr)
        return TRUE;
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return FALSE;
    }
    auto movie = ReadMovie(static_cast<int>(reinterpret_cast<std::uintptr_t>(name)));
    if (!movie)
        return FALSE;
    // Read before release() empties the pointer; from then on the window's extra bytes own the
    // movie.
    const int side = movie->frameSide;
    SetWindowLongPtrW(control, 0, reinterpret_cast<LONG_PTR>(movie.release()));
    // A centred picture leaves the control its size; otherwise the control takes the frame's.
    if ((platform::ControlStyle(control) & ACS_CENTER) == 0)
        SetWindowPos(control, nullptr, 0, 0, side, side, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(control, nullptr, TRUE);
    if ((platform::ControlStyle(control) & ACS_AUTOPLAY) != 0)
        PlayMovie(control, -1, 0, LastFrame);
    return TRUE;
}

// With from 2, to 4 and one repeat left, the frames run 2, 3, 4, 2, 3, 4 and then the play stops
// with frame 4 still showing. A count of -1 is never lowered, so it loops until stopped. A tick
// still queued after a stop is ignored.
void NextFrame(HWND control) {
    Movie* movie = MovieOf(control);
    if (movie == nullptr || !movie->playing)
        return;
    if (movie->current < movie->to) {
        ++movie->current;
    } else if (movie->repeatsLeft != 0) {
        movie->current = movie->from;
        if (movie->repeatsLeft > 0)
            --movie->repeatsLeft;
    } else {
        StopMovie(control);
        return;
    }
    InvalidateRect(control, nullptr, FALSE);
}

// BeginPaint and EndPaint run even with no movie open, since they validate the window; otherwise
// WM_PAINT would keep coming.
void PaintFrame(HWND control) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(control, &paint);
    const Movie* movie = MovieOf(control);
    if (dc != nullptr && movie != nullptr) {
        RECT client{};
        GetClientRect(control, &client);
        const bool centred = (platform::ControlStyle(control) & ACS_CENTER) != 0;
        // A client width of 100 and a frame of 32 give a left edge of 34. A frame larger than the
        // client gives a negative offset and is cut on both sides.
        const int left = centred ? (client.right - movie->frameSide) / 2 : 0;
        const int top = centred ? (client.bottom - movie->frameSide) / 2 : 0;
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ replaced = SelectObject(memory, movie->frames);
        // Frames lie side by side, so frame 3 of side 32 starts at x = 96 in the strip.
        BitBlt(dc, left, top, movie->frameSide, movie->frameSide, memory,
               movie->current * movie->frameSide, 0, SRCCOPY);
        // The strip is taken out of the memory DC before the DC is deleted, which leaves it free
        // to be selected again at the next paint and deleted in CloseMovie.
        SelectObject(memory, replaced);
        DeleteDC(memory);
    }
    EndPaint(control, &paint);
}

LRESULT CALLBACK AnimateProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case ACM_OPENW:
        return OpenMovie(control, reinterpret_cast<LPCWSTR>(lParam));
    case ACM_PLAY:
        // Going through UINT keeps the low 32 bits, so a 64-bit wParam of 0xFFFFFFFF also arrives
        // as -1.
        return PlayMovie(control, static_cast<int>(static_cast<UINT>(wParam)), LOWORD(lParam),
                         HIWORD(lParam));
    case ACM_STOP:
        return StopMovie(control);
    case ACM_ISPLAYING: {
        const Movie* movie = MovieOf(control);
        return movie != nullptr && movie->playing ? TRUE : FALSE;
    }
    case WM_TIMER:
        if (wParam == FrameTimer) {
            NextFrame(control);
            return 0;
        }
        break;
    case WM_PAINT:
        PaintFrame(control);
        return 0;
    // The window's last message, and so the last chance to free the Movie its extra bytes point
    // to.
    case WM_NCDESTROY:
        CloseMovie(control);
        break;
    default:
        break;
    }
    return DefWindowProcW(control, message, wParam, lParam);
}

} // namespace

namespace platform {

void RegisterAnimateControl() {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = AnimateProcedure;
    // Room for the one pointer that MovieOf reads at offset 0.
    description.cbWndExtra = static_cast<int>(sizeof(LONG_PTR));
    description.lpszClassName = u"SysAnimate32";
    RegisterClassExW(&description);
}

} // namespace platform
