/*
 * Holds window classes and windows in one global state and carries out their life: register a
 * class, create a window through its opening messages, read and change its data, destroy it with
 * what it owns and contains. Functions lock the state's mutex for table work and release it before
 * calling a window procedure, which may call back in here or destroy the window. Handles are
 * therefore looked up again after such calls. DefWindowProcW supplies the behaviour that window
 * procedures leave to the system, and several public functions reach it by sending messages.
 */
#include "platform/ui/core/window.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/internal_state.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window_drag.h"
#include "platform/ui/core/window_tree.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace platform::messages_internal;

namespace {

// Later windows get higher handle values, which FindWindowW uses to look at the newest first.
constexpr std::uintptr_t WindowHandleStep = 4;

// Accepts a class name or an atom carried in the pointer's value. Names are looked up folded, so
// case does not matter; an atom needs a walk over the classes because the map is keyed by name.
// The caller holds the mutex, and the shared pointer keeps the class usable after it is released.
std::shared_ptr<WindowClass> FindClassLocked(State& state, LPCWSTR className) {
    if (className == nullptr)
        return nullptr;
    if (IsAtomName(className)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(className));
        for (const auto& [name, windowClass] : state.classes) {
            if (windowClass->atom == atom)
                return windowClass;
        }
        return nullptr;
    }
    auto found = state.classes.find(FoldCase(className));
    if (found == state.classes.end())
        return nullptr;
    return found->second;
}

// A class must be registered under a real, non-empty name, not an atom. Negative extra sizes are
// refused because AddWindow converts the window's extra size to an unsigned count, where -1 would
// become enormous.
bool IsValidClassDescription(const WNDCLASSEXW& description) {
    if (description.cbSize != sizeof(WNDCLASSEXW))
        return false;
    if (description.lpfnWndProc == nullptr)
        return false;
    if (description.lpszClassName == nullptr || IsAtomName(description.lpszClassName))
        return false;
    if (description.lpszClassName[0] == u'\0')
        return false;
    return description.cbWndExtra >= 0 && description.cbClsExtra >= 0;
}

// Takes a window and everything below it out of the table, without messages;
// for a destruction cut short by a throwing procedure.
void RemoveTreeLocked(State& state, HWND window) {
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr)
        return;
    // A copy, so the loop does not depend on the list staying unchanged while children are
    // removed.
    const std::vector<HWND> children = data->children;
    for (HWND child : children)
        RemoveTreeLocked(state, child);
    RemoveWindowLocked(state, window);
}

// Marks a window as being destroyed; false when it is gone or already going.
bool ClaimForDestruction(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr || data->destroying)
        return false;
    // Test and mark happen under one lock, so a window reached by two routes is destroyed by one
    // of them only.
    data->destroying = true;
    return true;
}

// A snapshot of the owned windows that the given thread may destroy; those of other threads are
// left out, in line with the thread check in DestroyWindow.
std::vector<HWND> OwnedWindowsOnThread(HWND owner, DWORD threadId) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    std::vector<HWND> owned;
    const WindowData* ownerData = FindWindowLocked(state, owner);
    // The count, kept by AddWindow, spares most windows the walk over the whole table.
    if (ownerData == nullptr || ownerData->ownedCount == 0)
        return owned;
    for (const auto& [value, data] : state.windows) {
        if (data->owner == owner && data->threadId == threadId)
            owned.push_back(data->handle);
    }
    return owned;
}

// Returns a copy, because the procedures called during destruction may change the list.
std::vector<HWND> ChildrenOf(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr)
        return {};
    return data->children;
}

// Expects the window to be marked as destroying already. Owned windows go first, then the window
// gets WM_DESTROY while its children still exist, then the children go, and WM_NCDESTROY comes
// last. The record leaves the table after that, so the handle works in all these messages. No lock
// is held while they are sent, and windows that vanish meanwhile fail the claim and are skipped.
void DestroyTree(HWND window) {
    for (HWND owned : OwnedWindowsOnThread(window, GetCurrentThreadId())) {
        if (ClaimForDestruction(owned))
            DestroyTree(owned);
    }
    SendMessageW(window, WM_DESTROY, 0, 0);
    for (HWND child : ChildrenOf(window)) {
        if (ClaimForDestruction(child))
            DestroyTree(child);
    }
    SendMessageW(window, WM_NCDESTROY, 0, 0);
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    RemoveWindowLocked(state, window);
}

// Drops the window and its children without messages, for creations that were refused and for
// procedures that threw.
void RemoveWindow(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    RemoveTreeLocked(state, window);
}

// Enters a new window into the table and links it to its parent or owner, sending nothing. Null
// means the parent was not found or a child style came without a parent. The same parent argument
// becomes the parent of a WS_CHILD window and the owner of any other.
HWND AddWindow(const std::shared_ptr<WindowClass>& windowClass, DWORD exStyle, DWORD style,
               HWND parent, HMENU menu, HINSTANCE instance) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    // HWND_MESSAGE is a marker, not a window, so it becomes a flag and a null parent. That flag
    // also lets a child style through without a parent.
    const bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly)
        parent = nullptr;
    WindowData* parentData = nullptr;
    if (parent != nullptr) {
        parentData = FindWindowOrFailLocked(state, parent);
        if (parentData == nullptr)
            return nullptr;
    }
    const bool child = (style & WS_CHILD) != 0;
    if (child && parentData == nullptr && !messageOnly) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }

    auto data = std::make_shared<WindowData>();
    data->handle = ToHandle(state.nextWindowHandle);
    state.nextWindowHandle += WindowHandleStep;
    data->windowClass = windowClass;
    data->threadId = GetCurrentThreadId();
    // Each window has its own copy of the class's procedure, so replacing it through
    // SetWindowLongPtrW affects that window alone.
    data->procedure = windowClass->info.lpfnWndProc;
    data->instance = instance;
    data->style = style;
    data->exStyle = exStyle;
    data->extraBytes.assign(static_cast<std::size_t>(windowClass->info.cbWndExtra), 0);
    data->messageOnly = messageOnly;
    if (child && parentData != nullptr) {
        // A child's "menu" is its id.
        data->parent = parent;
        data->id = reinterpret_cast<LONG_PTR>(menu);
        parentData->children.push_back(data->handle);
        // A right-to-left parent lays its new children out right to left too.
        if ((parentData->exStyle & (WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT)) == WS_EX_LAYOUTRTL)
            data->exStyle |= WS_EX_LAYOUTRTL;
    } else {
        data->owner = parent;
        // Must be counted here, as OwnedWindowsOnThread finds nothing for an owner whose count is
        // 0.
        if (parentData != nullptr)
            parentData->ownedCount += 1;
    }
    // While this is above 0, UnregisterClassW refuses to remove the class.
    windowClass->windowCount += 1;
    state.windows[HandleValue(data->handle)] = data;
    return data->handle;
}

// A default position or size is 0: headless, nothing chooses a better one.
void PlaceNewWindow(HWND window, int x, int y, int width, int height) {
    // A default x makes y meaningless as well, and a default width does the same to the height,
    // whatever values were passed with them.
    if (x == CW_USEDEFAULT) {
        x = 0;
        y = 0;
    }
    if (width == CW_USEDEFAULT) {
        width = 0;
        height = 0;
    }
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr)
        return; // destroyed by its own procedure while asked for its limits
    data->rect = RECT{x, y, FarEdge(x, width), FarEdge(y, height)};
    if ((data->style & WS_VISIBLE) != 0) {
        // A window created visible starts wholly in need of erasing and painting. The invalid area
        // is relative to the window, hence its origin at 0,0 and the subtraction of x and y.
        data->needsPaint = true;
        data->needsErase = true;
        data->invalid = RECT{0, 0, data->rect.right - x, data->rect.bottom - y};
    }
}

// Returns a copy, so callers can use the text after the lock is released.
std::u16string TextOf(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr)
        return {};
    return data->text;
}

bool SetTextOf(HWND window, std::u16string_view text) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return false;
    data->text = text;
    return true;
}

HWND ParentOf(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    return data != nullptr ? data->parent : nullptr;
}

LRESULT FontMessage(HWND window, UINT message, WPARAM font) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr)
        return 0;
    if (message == WM_GETFONT)
        return static_cast<LRESULT>(data->font);
    data->font = font;
    return 0;
}

// The caller owns the icons; the window only keeps their handles.
LRESULT IconMessage(HWND window, UINT message, WPARAM kind, LPARAM icon) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr)
        return 0;
    if (message == WM_GETICON) {
        // Each kind other than ICON_BIG reads the small icon's slot.
        HICON asked = kind == ICON_BIG ? data->bigIcon : data->smallIcon;
        // ICON_SMALL2 falls back on the big icon, as the title bar does.
        if (asked == nullptr && kind == ICON_SMALL2)
            asked = data->bigIcon;
        return reinterpret_cast<LRESULT>(asked);
    }
    HICON& slot = kind == ICON_BIG ? data->bigIcon : data->smallIcon;
    HICON previous = slot;
    slot = reinterpret_cast<HICON>(icon);
    // The replaced handle goes back to the caller, who owns it and may now free it.
    return reinterpret_cast<LRESULT>(previous);
}

// Tells whether a whole LONG_PTR fits at this byte offset. With 16 extra bytes and 8-byte values,
// offsets 0 to 8 pass and 9 does not. The sign is tested first, since a negative index would wrap
// when converted to an unsigned size.
bool ExtraBytesRangeIsValid(const WindowData& data, int index) {
    return index >= 0 &&
           static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= data.extraBytes.size();
}

} // namespace

// Stores a copy of the description under the folded name, so "Edit" and "EDIT" count as the same
// class. Returns the new atom, or 0 with the last error set.
ATOM RegisterClassExW(const WNDCLASSEXW* description) {
    if (description == nullptr || !IsValidClassDescription(*description)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    std::u16string folded = FoldCase(description->lpszClassName);
    if (state.classes.contains(folded)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    if (state.nextClassAtom == 0) { // all atoms given out; they are not reused
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto windowClass = std::make_shared<WindowClass>();
    // Kept in the record as well as in the map's key, since UnregisterClassW may be given an atom
    // and still has to erase by name.
    windowClass->foldedName = folded;
    windowClass->name = description->lpszClassName;
    windowClass->atom = state.nextClassAtom++;
    windowClass->info = *description;
    windowClass->info.lpszClassName = nullptr; // the caller's text may not outlive the call
    windowClass->info.lpszMenuName = nullptr;
    state.classes.emplace(std::move(folded), windowClass);
    return windowClass->atom;
}

// Widens the older structure and registers that. The small icon, which the older one lacks, stays
// null from the zero initialisation.
ATOM RegisterClassW(const WNDCLASSW* description) {
    if (description == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW extended{};
    extended.cbSize = sizeof(extended);
    extended.style = description->style;
    extended.lpfnWndProc = description->lpfnWndProc;
    extended.cbClsExtra = description->cbClsExtra;
    extended.cbWndExtra = description->cbWndExtra;
    extended.hInstance = description->hInstance;
    extended.hIcon = description->hIcon;
    extended.hCursor = description->hCursor;
    extended.hbrBackground = description->hbrBackground;
    extended.lpszMenuName = description->lpszMenuName;
    extended.lpszClassName = description->lpszClassName;
    return RegisterClassExW(&extended);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    std::shared_ptr<WindowClass> windowClass = FindClassLocked(state, className);
    if (windowClass == nullptr) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (windowClass->windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // The local shared pointer keeps the record, and with it the name passed here, alive while the
    // map drops its own reference.
    state.classes.erase(windowClass->foldedName);
    return TRUE;
}

// Enters and places the window first, so its handle is valid in the messages that follow:
// WM_GETMINMAXINFO where limits apply, then WM_NCCREATE and WM_CREATE. Hooks and both creation
// messages can refuse it, and the answer is then null. These calls go out without the mutex held,
// so the procedure is free to use the window or destroy it.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    QueueOfThisThread(); // the window's messages need somewhere to go
    std::shared_ptr<WindowClass> windowClass;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        windowClass = FindClassLocked(state, className);
    }
    if (windowClass == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    HWND window = AddWindow(windowClass, exStyle, style, parent, menu, instance);
    if (window == nullptr)
        return nullptr;

    PlaceNewWindow(window, x, y, width, height);
    // Initialised by position in the structure's order, with height before width and y before x.
    // Position and size are the caller's values, so CW_USEDEFAULT appears here as passed.
    CREATESTRUCTW creation{
        param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    const auto creationParam = reinterpret_cast<LPARAM>(&creation);
    // An exception from a hook or procedure must not leave a half-created window in the table, so
    // it is removed before the exception travels on.
    try {
        if (CreationRefusedByHooks(window, &creation)) {
            RemoveWindow(window);
            return nullptr;
        }
        // A default width was placed as size 0, which is not to be raised to the minimum track
        // size.
        if (platform::HasTrackingLimits(style) && width != CW_USEDEFAULT) {
            MINMAXINFO limits = platform::DefaultMinMaxInfo();
            CallProcedureOf(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
            // The procedure may have destroyed its window while answering; going on would send
            // messages to a dead handle.
            if (!WindowExists(window)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            const SIZE capped = platform::CappedToTrackSize(limits, width, height);
            if (capped.cx != width || capped.cy != height) {
                // Placing again renews both the rectangle and the invalid area, and the creation
                // data is changed to match, so WM_NCCREATE and WM_CREATE report the size really in
                // force.
                PlaceNewWindow(window, x, y, capped.cx, capped.cy);
                creation.cx = capped.cx;
                creation.cy = capped.cy;
            }
        }
        if (CallProcedureOf(window, WM_NCCREATE, 0, creationParam) == FALSE) {
            // A window refused at WM_NCCREATE has not seen WM_CREATE, so it gets the closing
            // WM_NCDESTROY but no WM_DESTROY.
            CallProcedureOf(window, WM_NCDESTROY, 0, 0);
            RemoveWindow(window);
            return nullptr;
        }
        if (CallProcedureOf(window, WM_CREATE, 0, creationParam) == -1) {
            // After WM_CREATE the procedure may have made children or owned windows, so a refusal
            // here goes through the full destruction.
            DestroyWindow(window);
            return nullptr;
        }
    } catch (...) {
        RemoveWindow(window);
        throw;
    }
    return window;
}

// Works in three steps: note what will be needed afterwards, destroy the tree, then repaint and
// reactivate what remains. Only the window's own thread may do this; others get
// ERROR_ACCESS_DENIED. A second call during the destruction succeeds without doing anything.
BOOL DestroyWindow(HWND window) {
    RECT place{};
    HWND shownIn = nullptr;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowOrFailLocked(state, window);
        if (data == nullptr)
            return FALSE;
        if (data->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A procedure that destroys its window again while handling WM_DESTROY.
        if (data->destroying)
            return TRUE;
        data->destroying = true;
        // Noted now because the record is gone once the tree is destroyed. Only a visible window
        // covered anything, and a top-level one leaves this null, so no repaint follows.
        if ((data->style & WS_VISIBLE) != 0)
            shownIn = data->parent;
    }
    // The active window gone, the system activates its owner (else the window active
    // before it), which gives the focus back to the control that had it.
    HWND owner = nullptr;
    // The choice of the next active window is made while this one still exists and its owner can
    // be looked up.
    if (GetActiveWindow() == window) {
        owner = GetWindow(window, GW_OWNER);
        if (owner == nullptr)
            owner = platform::WindowActivatedBefore(window);
    }
    // The screen area has to be read before the window goes; it is used to repaint the parent
    // afterwards.
    GetWindowRect(window, &place);
    try {
        DestroyTree(window);
    } catch (...) {
        RemoveWindow(window);
        throw;
    }
    // What the window covered shows its parent and siblings again.
    if (shownIn != nullptr && IsWindow(shownIn))
        platform::InvalidateScreenArea(shownIn, place, nullptr);
    // Activation moves on only if nothing is active by now, as a procedure may have activated
    // another window during the destruction.
    if (owner != nullptr && IsWindowVisible(owner) && GetActiveWindow() == nullptr) {
        if (IsWindowEnabled(owner))
            SetActiveWindow(owner);
        else
            platform::OweActivation(owner);
    }
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return WindowExists(window) ? TRUE : FALSE;
}

// Every window in the table belongs to this process, so its own id is the answer. For an unknown
// window the result is 0 and processId is left unwritten.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return 0;
    if (processId != nullptr)
        *processId = GetCurrentProcessId();
    return data->threadId;
}

// Named indexes select fields of the record; other values are taken as byte offsets into the
// window's extra bytes. A 0 can be a stored value or a failure, and success does not clear the
// last error, so a caller who must tell them apart clears it beforehand.
LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(data->procedure);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(data->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(ParentOrOwner(*data));
    case GWLP_ID:
        return data->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(data->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(data->exStyle);
    case GWLP_USERDATA:
        return data->userData;
    default:
        break;
    }
    if (!ExtraBytesRangeIsValid(*data, index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR value = 0;
    // Copied bytewise because an offset need not be aligned for a LONG_PTR.
    std::memcpy(&value, data->extraBytes.data() + index, sizeof(value));
    return value;
}

// Mirrors GetWindowLongPtrW and returns the previous value. It only exchanges what is stored: no
// message is sent and nothing is repainted from here.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return 0;
    // For integer fields: the value is converted to the field's own type, so a 32-bit style keeps
    // the low 32 bits. Pointers and handles need the reinterpret_cast of the second helper.
    auto swap = [value](auto& field) {
        const auto previous = field;
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        return static_cast<LONG_PTR>(previous);
    };
    auto swapPointer = [value](auto& field) {
        const auto previous = reinterpret_cast<LONG_PTR>(field);
        field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(value);
        return previous;
    };
    switch (index) {
    case GWLP_WNDPROC:
        // The returned old procedure is what a replacement passes to CallWindowProcW to keep the
        // former behaviour.
        return swapPointer(data->procedure);
    case GWLP_HINSTANCE:
        return swapPointer(data->instance);
    case GWLP_HWNDPARENT: {
        // Changes the owner of a top-level window; a child keeps its parent.
        const auto previous = reinterpret_cast<LONG_PTR>(ParentOrOwner(*data));
        if (data->parent == nullptr)
            SetOwnerLocked(state, *data, reinterpret_cast<HWND>(value));
        return previous;
    }
    case GWLP_ID:
        return swap(data->id);
    case GWL_STYLE:
        return swap(data->style);
    case GWL_EXSTYLE:
        return swap(data->exStyle);
    case GWLP_USERDATA:
        return swap(data->userData);
    default:
        break;
    }
    if (!ExtraBytesRangeIsValid(*data, index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR previous = 0;
    std::memcpy(&previous, data->extraBytes.data() + index, sizeof(previous));
    std::memcpy(data->extraBytes.data() + index, &value, sizeof(value));
    return previous;
}

// Reads values shared by all windows of the class, from the description copied at registration.
// Indexes not listed here fail with ERROR_INVALID_INDEX.
ULONG_PTR GetClassLongPtrW(HWND window, int index) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return 0;
    const WNDCLASSEXW& info = data->windowClass->info;
    switch (index) {
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(info.hbrBackground);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(info.hCursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(info.hIcon);
    case GCL_STYLE:
        return info.style;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

namespace {

// Whether Alt went down with no other key since: its release alone opens the menu bar.
thread_local bool altAlone = false;

// The keys that reach the menu bar, as the system takes them from any window of
// the top-level window that owns the bar.
void MenuKey(HWND window, UINT message, WPARAM key) {
    // Climbs to the window without a parent, since a key may arrive at a control deep inside while
    // the command belongs to the top-level window.
    HWND top = window;
    while (HWND parent = ParentOf(top))
        top = parent;
    if (message == WM_SYSCHAR) {
        // Alt with a character has used up the Alt press, so letting go of Alt must not open the
        // menu bar a second time.
        altAlone = false;
        SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(key));
        return;
    }
    if (message == WM_SYSKEYDOWN) {
        // Another key going down while Alt is held clears the flag. Alt down, F4 down, Alt up
        // therefore does not open the menu bar.
        altAlone = key == VK_MENU;
        if (key == VK_F10)
            SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return;
    }
    // Reached for WM_SYSKEYUP. The exchange clears the flag while reading it, so one press of Alt
    // gives at most one command.
    if (key == VK_MENU && std::exchange(altAlone, false))
        SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
}

} // namespace

// Answers what a window procedure does not handle itself. Much of it turns one message into
// another: a click on the menu becomes a system command, the close command becomes WM_CLOSE, and
// that destroys the window. They are sent to the window again, not handled directly, so its own
// procedure can step in at each stage. Unlisted messages get 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The name may be null or an atom; neither points at characters, so the text stays empty.
        if (creation != nullptr && creation->lpszName != nullptr &&
            !IsAtomName(creation->lpszName)) {
            SetTextOf(window, creation->lpszName);
        }
        // Must be TRUE, as CreateWindowExW takes FALSE for a refusal.
        return TRUE;
    }
    case WM_SETTEXT: {
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        return SetTextOf(window,
                         text != nullptr ? std::u16string_view(text) : std::u16string_view())
                   ? TRUE
                   : FALSE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<LPWSTR>(lParam);
        if (buffer == nullptr || wParam == 0)
            return 0;
        const std::u16string text = TextOf(window);
        // wParam counts the terminating null. Text "Hello" with wParam 4 gives "Hel" and the
        // answer 3. The test for 0 above keeps the subtraction from wrapping.
        const std::size_t copied = std::min<std::size_t>(text.size(), wParam - 1);
        std::copy_n(text.data(), copied, buffer);
        buffer[copied] = u'\0';
        return static_cast<LRESULT>(copied);
    }
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(TextOf(window).size());
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    // The low four bits are masked off before comparing, so SC_CLOSE | 0x2 still closes. Commands
    // not named here, such as SC_MINIMIZE, are accepted without effect.
    case WM_SYSCOMMAND:
        // The close box and Alt+F4 close the window as its owner decides.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageW(window, WM_CLOSE, 0, 0);
        else if ((wParam & 0xFFF0) == SC_MOVE)
            platform::DragWindow(window);
        else if ((wParam & 0xFFF0) == SC_KEYMENU || (wParam & 0xFFF0) == SC_MOUSEMENU)
            platform::TrackMenuBarOf(window, wParam & 0xFFF0, lParam);
        return 0;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
        MenuKey(window, message, wParam);
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTMENU)
            SendMessageW(window, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
        return 0;
    case WM_RBUTTONUP: {
        // The click arrives in client coordinates and WM_CONTEXTMENU carries screen ones. The
        // macros read signed 16-bit halves, so 0xFFFF is -1 and points left of or above the client
        // area survive.
        POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ClientToScreen(window, &point);
        SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                     MAKELPARAM(static_cast<WORD>(point.x), static_cast<WORD>(point.y)));
        return 0;
    }
    // Climbs from parent to parent until a procedure handles it. wParam is passed on unchanged, so
    // it still names the window that was clicked.
    case WM_CONTEXTMENU:
        // A child leaves the menu to its parent.
        if (HWND parent = ParentOf(window))
            return SendMessageW(parent, WM_CONTEXTMENU, wParam, lParam);
        return 0;
    case WM_PAINT:
        // Nothing to draw but the background, and the window must stop asking.
        platform::PaintByDefault(window);
        return 0;
    case WM_SETFONT:
    case WM_GETFONT:
        return FontMessage(window, message, wParam);
    case WM_SETICON:
    case WM_GETICON:
        return IconMessage(window, message, wParam, lParam);
    case WM_IME_CHAR:
        // A character an input method composed reaches windows that know no input methods.
        return SendMessageW(window, WM_CHAR, wParam, lParam);
    case WM_SETCURSOR:
        return platform::SetCursorByDefault(window, wParam, lParam);
    default:
        return 0;
    }
}

// Calls the given procedure directly on the current thread, without looking up the window; a null
// procedure answers 0.
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    if (procedure == nullptr)
        return 0;
    return procedure(window, message, wParam, lParam);
}

HWND GetParent(HWND window) {
    return WindowParent(window);
}

// Goes through WM_SETTEXT, so a window whose procedure handles that message decides what happens
// to the text.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowTextW(HWND window, LPWSTR buffer, int bufferLength) {
    if (buffer == nullptr || bufferLength <= 0)
        return 0;
    // Leaves a valid empty string even if the window's procedure answers WM_GETTEXT without
    // writing.
    buffer[0] = u'\0';
    const LRESULT copied = SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(bufferLength),
                                        reinterpret_cast<LPARAM>(buffer));
    return static_cast<int>(copied);
}

// Gives the name as registered, not its folded form, cut to the buffer with room for the null.
// With a length of 8, a longer name yields 7 characters.
int GetClassNameW(HWND window, LPWSTR buffer, int bufferLength) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return 0;
    if (buffer == nullptr || bufferLength <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::u16string& name = data->windowClass->name;
    const std::size_t copied = std::min(name.size(), static_cast<std::size_t>(bufferLength - 1));
    std::copy_n(name.begin(), copied, buffer);
    buffer[copied] = u'\0';
    return static_cast<int>(copied);
}

// Reads the stored text without sending WM_GETTEXT. The procedure is not asked, so a window that
// keeps its text elsewhere can give a different answer through GetWindowTextW.
int InternalGetWindowText(HWND window, LPWSTR buffer, int bufferLength) {
    if (buffer == nullptr || bufferLength <= 0)
        return 0;
    buffer[0] = u'\0';
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowOrFailLocked(state, window);
    if (data == nullptr)
        return 0;
    // The length was checked to be at least 1, so the subtraction cannot go negative; at 1 the
    // result is just the null.
    const std::size_t copied = std::min(data->text.size(), static_cast<std::size_t>(bufferLength - 1));
    std::copy_n(data->text.begin(), copied, buffer);
    buffer[copied] = u'\0';
    return static_cast<int>(copied);
}

int GetWindowTextLengthW(HWND window) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

// Finds a top-level window by class, by text or by both, ignoring case; a null argument matches
// everything. The text compared is the stored one, so no procedure is called while the mutex is
// held.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    std::shared_ptr<WindowClass> windowClass;
    if (className != nullptr) {
        windowClass = FindClassLocked(state, className);
        if (windowClass == nullptr)
            return nullptr;
    }
    // Folded once before the loop. Null and empty names look alike here, so the loop tests
    // windowName itself: null skips the comparison, while an empty name matches only windows
    // without text.
    const std::u16string foldedName =
        windowName != nullptr ? FoldCase(windowName) : std::u16string();
    // Goes from the highest handle down, so of several matches the most recently created wins.
    for (auto entry = state.windows.rbegin(); entry != state.windows.rend(); ++entry) {
        const WindowData& data = *entry->second;
        // Children, message-only windows and windows already being destroyed are not to be found
        // this way.
        if (data.parent != nullptr || data.messageOnly || data.destroying)
            continue;
        // Each window shares its class record, so comparing the pointers is enough.
        if (windowClass != nullptr && data.windowClass != windowClass)
            continue;
        if (windowName != nullptr && FoldCase(data.text) != foldedName)
            continue;
        return data.handle;
    }
    return nullptr;
}
