/*
 * Turns a list of macros into static tables that tie window messages to member functions.
 * BEGIN_MESSAGE_MAP opens a function and an array inside it, the ON_ macros add entries to that
 * array, and END_MESSAGE_MAP closes it and links it to the base class's table. An entry holds the
 * values to match and a plain function that converts wParam and lParam to the member's arguments.
 * The order of entries matters, since a handler that answers true ends the search. The ON_ macros
 * bring their own trailing comma, so none is written between them.
 */
#pragma once

// Message maps: each class that handles messages lists them between
// BEGIN_MESSAGE_MAP and END_MESSAGE_MAP; a message not in a class's map is
// looked up in its base class's map. Each entry's handler is a small function
// made by the macro that unpacks wParam and lParam and calls the member.
// Entries marked reflected are those a control handles for its parent
// (ON_CONTROL_REFLECT, ON_NOTIFY_REFLECT, ON_WM_DRAWITEM_REFLECT).

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/mfc/owner_draw.h"

// Names are enough for the declarations here, but the macros call members of both classes, so a
// source file that uses such entries needs the full definitions.
class CWnd;
class CDC;

// One row of a map. The id range includes both ends, and an entry for a single id repeats it.
// Entries for plain window messages leave the code and ids at 0. The handler is a lambda without
// captures, which is what lets it be stored as an ordinary function pointer.
struct AFX_MSGMAP_ENTRY {
    UINT message;
    UINT code; // the notification code of WM_COMMAND and WM_NOTIFY entries
    UINT firstId;
    UINT lastId;
    bool reflected;
    // Answers false to let the message go on to the next entry or the default.
    bool (*handler)(CWnd* window, WPARAM wParam, LPARAM lParam, LRESULT& result);
};

// One class's table and the way to the next. The base is held as a function and not as a pointer
// to a map, so the base's table is built when it is first asked for, and the order in which source
// files are initialised does not matter.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*base)();
    const AFX_MSGMAP_ENTRY* entries; // ends with an entry whose handler is null
};

// Goes inside the class. The static function names the table of one particular class, while the
// virtual one finds the table of the object's actual class. The macro ends in a private section,
// so members written after it are private unless another access word follows.
#define DECLARE_MESSAGE_MAP()                                                                  \
protected:                                                                                     \
    static const AFX_MSGMAP* GetThisMessageMap();                                              \
    const AFX_MSGMAP* GetMessageMap() const override;                                          \
                                                                                               \
private:

// Leaves the function and the array open, so END_MESSAGE_MAP has to follow. ThisClass and
// TheBaseClass exist only inside this function; the entry macros rely on ThisClass and do not
// compile elsewhere.
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                 \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }          \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                          \
        using ThisClass = theClass;                                                            \
        using TheBaseClass = baseClass;                                                        \
        static const AFX_MSGMAP_ENTRY entries[] = {

// Adds the row with the null handler that marks the end, as no length is stored. The table and the
// map are function statics: they are built on the first call, and the pointer returned stays valid
// for the rest of the program.
#define END_MESSAGE_MAP()                                                                      \
    { 0, 0, 0, 0, false, nullptr }                                                             \
    }                                                                                          \
    ;                                                                                          \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                 \
    return &map;                                                                               \
    }

// The handler of an entry: `body` sees `self` (the ThisClass object), `wParam`,
// `lParam` and `result`.
#define AFX_MSG_HANDLER(body)                                                                  \
    [](CWnd* window, WPARAM wParam, LPARAM lParam, LRESULT& result) -> bool {                  \
        auto* self = static_cast<ThisClass*>(window);                                          \
        (void)self;                                                                            \
        (void)wParam;                                                                          \
        (void)lParam;                                                                          \
        (void)result;                                                                          \
        body;                                                                                  \
        return true;                                                                           \
    }

// Takes the coordinates as signed values. Left of or above the origin they are negative, as with a
// captured mouse: -5 stays -5, where LOWORD would give 65531.
#define AFX_POINT_OF(lParam) POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}

// Commands and control notifications.
#define ON_COMMAND(id, memberFxn)                                                              \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), false,                       \
     AFX_MSG_HANDLER((self->*(memberFxn))())},
// Passes the command id on, so that one member can serve the whole range and tell its commands
// apart.
#define ON_COMMAND_RANGE(firstId, lastId, memberFxn)                                           \
    {WM_COMMAND, 0, static_cast<UINT>(firstId), static_cast<UINT>(lastId), false,              \
     AFX_MSG_HANDLER((self->*(memberFxn))(LOWORD(wParam)))},
// The member takes no arguments. Where one member serves several controls, it cannot learn from
// the call which one sent the notification.
#define ON_CONTROL(code, id, memberFxn)                                                        \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), false, \
     AFX_MSG_HANDLER((self->*(memberFxn))())},
// BN_CLICKED is 0, the same code that ON_COMMAND stores, so for one id both macros make an
// equivalent entry and the earlier one in the map wins.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
// STN_CLICKED is 0 as well. A static control sends it only when it has the SS_NOTIFY style.
#define ON_STN_CLICKED(id, memberFxn) ON_CONTROL(STN_CLICKED, id, memberFxn)
// Comes before the edit control shows the changed text, while EN_CHANGE comes after it.
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_SETFOCUS(id, memberFxn) ON_CONTROL(EN_SETFOCUS, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
// Reports that the user accepted a choice; the entry below is for a list that was closed without
// accepting one.
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_SELENDCANCEL(id, memberFxn) ON_CONTROL(CBN_SELENDCANCEL, id, memberFxn)
#define ON_CBN_DROPDOWN(id, memberFxn) ON_CONTROL(CBN_DROPDOWN, id, memberFxn)
#define ON_CBN_CLOSEUP(id, memberFxn) ON_CONTROL(CBN_CLOSEUP, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_CBN_SETFOCUS(id, memberFxn) ON_CONTROL(CBN_SETFOCUS, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
// The code numbers of different control kinds overlap: LBN_SELCHANGE and CBN_SELCHANGE are both 1.
// The id in the entry is what keeps them apart.
#define ON_LBN_SELCHANGE(id, memberFxn) ON_CONTROL(LBN_SELCHANGE, id, memberFxn)
#define ON_LBN_DBLCLK(id, memberFxn) ON_CONTROL(LBN_DBLCLK, id, memberFxn)
// Common notification codes are negative, so the cast makes NM_CLICK, -2, into 0xFFFFFFFE, the
// unsigned form in which NMHDR carries it. The member writes its answer through the last argument,
// and the notification counts as handled whatever it writes.
#define ON_NOTIFY(code, id, memberFxn)                                                         \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), false,  \
     AFX_MSG_HANDLER((self->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), &result))},

// The id WM_NOTIFY entries match: the sender's idFrom, 0 for a popup sender.
UINT AfxNotifyId(const NMHDR& header);
// The member answers whether it handled the notification: BOOL (UINT id, NMHDR*, LRESULT*).
#define ON_NOTIFY_EX_RANGE(code, firstId, lastId, memberFxn)                                   \
    {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(firstId), static_cast<UINT>(lastId), \
     false, [](CWnd* window, WPARAM, LPARAM lParam, LRESULT& result) -> bool {                 \
         auto* header = reinterpret_cast<NMHDR*>(lParam);                                      \
         return (static_cast<ThisClass*>(window)->*(memberFxn))(AfxNotifyId(*header), header,   \
                                                                &result) != FALSE;             \
     }},
// For a member that may decline: FALSE lets the search go on, which ON_NOTIFY does not allow.
#define ON_NOTIFY_EX(code, id, memberFxn) ON_NOTIFY_EX_RANGE(code, id, id, memberFxn)

// Reflected to the control that sent them.
#define ON_CONTROL_REFLECT(code, memberFxn)                                                    \
    {WM_COMMAND, static_cast<UINT>(code), 0, 0xFFFF, true, AFX_MSG_HANDLER((self->*(memberFxn))())},
// Accepts any id, because the control is handling its own notification and need not know the id
// its parent gave it. The range covers all 32 bits here, while WM_COMMAND ids have only 16.
#define ON_NOTIFY_REFLECT(code, memberFxn)                                                     \
    {WM_NOTIFY, static_cast<UINT>(code), 0, 0xFFFFFFFF, true,                                  \
     AFX_MSG_HANDLER((self->*(memberFxn))(reinterpret_cast<NMHDR*>(lParam), &result))},
// Names no member: the class must have a DrawItem that takes the structure. The result is set to
// TRUE to say that the drawing was done.
#define ON_WM_DRAWITEM_REFLECT()                                                               \
    {WM_DRAWITEM, 0, 0, 0xFFFFFFFF, true,                                                      \
     AFX_MSG_HANDLER(self->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); result = TRUE)},

// Any message, and registered ones (the number is read when the map is first used).
#define ON_MESSAGE(message, memberFxn)                                                         \
    {static_cast<UINT>(message), 0, 0, 0, false,                                               \
     AFX_MSG_HANDLER(result = (self->*(memberFxn))(wParam, lParam))},
// The variable must hold its registered number before the map is first used. The table copies it
// then, so a later change would not be seen.
#define ON_REGISTERED_MESSAGE(messageVariable, memberFxn) ON_MESSAGE(messageVariable, memberFxn)

// Window messages, each with the member MFC gives it.
#define AFX_ON_WM(message, call) {message, 0, 0, 0, false, AFX_MSG_HANDLER(call)},
// The member's answer becomes the message's result, and -1 makes the creation fail.
#define ON_WM_CREATE()                                                                         \
    AFX_ON_WM(WM_CREATE, result = self->OnCreate(reinterpret_cast<LPCREATESTRUCTW>(lParam)))
#define ON_WM_DESTROY() AFX_ON_WM(WM_DESTROY, self->OnDestroy())
// The message counts as handled once the member returns, so the window closes only if OnClose
// destroys it or calls its base version.
#define ON_WM_CLOSE() AFX_ON_WM(WM_CLOSE, self->OnClose())
#define ON_WM_PAINT() AFX_ON_WM(WM_PAINT, self->OnPaint())
// A nonzero answer says that the background has been erased; zero leaves it marked for erasing at
// the next paint.
#define ON_WM_ERASEBKGND()                                                                     \
    AFX_ON_WM(WM_ERASEBKGND, result = self->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam))))
#define ON_WM_TIMER() AFX_ON_WM(WM_TIMER, self->OnTimer(static_cast<UINT_PTR>(wParam)))
// wParam tells the kind of change, such as minimised or maximised; the client width is in the low
// word and the height in the high word.
#define ON_WM_SIZE()                                                                           \
    AFX_ON_WM(WM_SIZE, self->OnSize(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)), \
                                    static_cast<short>(HIWORD(lParam))))
// The scroll bar argument is always null, so the member cannot use it to tell a scroll bar control
// from the window's own bar. The position has 16 bits; for ranges beyond 65535 the member has to
// ask the scroll bar itself.
#define ON_WM_VSCROLL()                                                                        \
    AFX_ON_WM(WM_VSCROLL, self->OnVScroll(LOWORD(wParam), HIWORD(wParam), nullptr))
#define ON_WM_HSCROLL()                                                                        \
    AFX_ON_WM(WM_HSCROLL, self->OnHScroll(LOWORD(wParam), HIWORD(wParam), nullptr))
// The distance is signed: one notch towards the user is -120, which would read as 65416 without
// the cast. Unlike the other mouse messages, the point is in screen coordinates.
#define ON_WM_MOUSEWHEEL()                                                                     \
    AFX_ON_WM(WM_MOUSEWHEEL, result = self->OnMouseWheel(LOWORD(wParam), static_cast<short>(HIWORD(wParam)), \
                                                         AFX_POINT_OF(lParam)))
// The second argument is 0 when the message comes from a call to ShowWindow, and otherwise gives
// the reason.
#define ON_WM_SHOWWINDOW()                                                                     \
    AFX_ON_WM(WM_SHOWWINDOW, self->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
// The window passed is the one losing the focus; for ON_WM_KILLFOCUS it is the one receiving it.
#define ON_WM_SETFOCUS()                                                                       \
    AFX_ON_WM(WM_SETFOCUS, self->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
#define ON_WM_KILLFOCUS()                                                                      \
    AFX_ON_WM(WM_KILLFOCUS, self->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
// Takes a bare member name, not a pointer to member, because it is pasted after `self->`. The
// first argument holds the state of the mouse buttons, Shift and Ctrl.
#define AFX_ON_MOUSE(message, member)                                                          \
    AFX_ON_WM(message, self->member(static_cast<UINT>(wParam), AFX_POINT_OF(lParam)))
#define ON_WM_MOUSEMOVE() AFX_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
// Arrives only if the window's class was registered with CS_DBLCLKS; otherwise the second press is
// another WM_LBUTTONDOWN.
#define ON_WM_LBUTTONDBLCLK() AFX_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
// Has to be asked for with TrackMouseEvent, and again after each time it arrives.
#define ON_WM_MOUSELEAVE() AFX_ON_WM(WM_MOUSELEAVE, self->OnMouseLeave())
// The low word is the hit-test code and the high word the mouse message that caused this. A TRUE
// answer ends the search for a cursor.
#define ON_WM_SETCURSOR()                                                                      \
    AFX_ON_WM(WM_SETCURSOR, result = self->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                       LOWORD(lParam), HIWORD(lParam)))
// A menu asked for from the keyboard comes with the point -1,-1. The signed conversion keeps it
// so, and the member has to choose a place itself.
#define ON_WM_CONTEXTMENU()                                                                    \
    AFX_ON_WM(WM_CONTEXTMENU,                                                                  \
              self->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), AFX_POINT_OF(lParam)))
// Splits lParam into the repeat count in its low word and the key flags in its high word.
#define AFX_ON_KEY(message, member)                                                            \
    AFX_ON_WM(message, self->member(static_cast<UINT>(wParam), LOWORD(lParam),                 \
                                    static_cast<UINT>(HIWORD(lParam))))
#define ON_WM_KEYDOWN() AFX_ON_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_ON_KEY(WM_KEYUP, OnKeyUp)
// Here the first argument is a character code, while for key down and key up it is a virtual key
// code.
#define ON_WM_CHAR() AFX_ON_KEY(WM_CHAR, OnChar)
// wParam is passed whole. Its low four bits are used by the system, so the member should mask with
// 0xFFF0 before comparing with an SC_ value.
#define ON_WM_SYSCOMMAND()                                                                     \
    AFX_ON_WM(WM_SYSCOMMAND, self->OnSysCommand(static_cast<UINT>(wParam), lParam))
// For the parent of an owner-drawn control, where the reflected form above is for the control
// itself. The first argument is the control's id, or 0 for a menu.
#define ON_WM_DRAWITEM()                                                                       \
    AFX_ON_WM(WM_DRAWITEM, self->OnDrawItem(static_cast<int>(wParam),                          \
                                            reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));       \
              result = TRUE)
