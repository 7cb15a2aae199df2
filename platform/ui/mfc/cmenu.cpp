/*
 * Forwards menu calls to the HMENU functions and keeps track of who destroys the menu. Menus that
 * are created or loaded here pass through Attach and are then marked as owned; attached menus and
 * the per-thread wrappers of FromHandle are not. Detach gives the menu up, and DestroyMenu builds
 * on it.
 */
#include "platform/ui/mfc/cmenu.h"

#include "platform/ui/mfc/cwnd.h"

#include <map>
#include <memory>

namespace {

// The wrappers never own their menus, so clearing the map destroys no menu, but pointers from
// FromHandle and GetSubMenu on this thread end with it.
thread_local std::map<HMENU, std::unique_ptr<CMenu>> temporaryMenus;

} // namespace

CMenu::~CMenu() {
    // The flag is tested here because DestroyMenu itself does not look at it.
    if (owned_)
        DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu) {
    if (menu == nullptr)
        return nullptr;
    auto& temporary = temporaryMenus[menu];
    if (temporary == nullptr) {
        temporary = std::make_unique<CMenu>();
        temporary->m_hMenu = menu;
    }
    return temporary.get();
}

void CMenu::DeleteTempMap() {
    temporaryMenus.clear();
}

BOOL CMenu::CreateMenu() {
    // Attach clears owned_, so it is set afterwards, and only if Attach took the menu; the
    // assignment also yields the true that is returned.
    return Attach(::CreateMenu()) && (owned_ = true);
}

BOOL CMenu::CreatePopupMenu() {
    return Attach(::CreatePopupMenu()) && (owned_ = true);
}

BOOL CMenu::LoadMenu(UINT id) {
    // Only the low 16 bits of the id count: 65537 would load menu 1.
    return Attach(::LoadMenuW(nullptr, MAKEINTRESOURCEW(static_cast<WORD>(id)))) && (owned_ = true);
}

BOOL CMenu::Attach(HMENU menu) {
    if (menu == nullptr || m_hMenu != nullptr)
        return FALSE;
    m_hMenu = menu;
    owned_ = false;
    return TRUE;
}

HMENU CMenu::Detach() {
    // The caller takes over the menu, including the duty to destroy an owned one.
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    owned_ = false;
    return menu;
}

BOOL CMenu::DestroyMenu() {
    // An explicit call destroys an attached menu too, unlike the destructor. Detaching first
    // leaves no stale handle behind, and a second call answers FALSE.
    HMENU menu = Detach();
    return menu != nullptr ? ::DestroyMenu(menu) : FALSE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCWSTR text) {
    return ::AppendMenuW(m_hMenu, flags, id, text);
}

BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    return ::InsertMenuW(m_hMenu, position, flags, id, text);
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    return ::ModifyMenuW(m_hMenu, position, flags, id, text);
}

BOOL CMenu::RemoveMenu(UINT position, UINT flags) {
    return ::RemoveMenu(m_hMenu, position, flags);
}

BOOL CMenu::DeleteMenu(UINT position, UINT flags) {
    return ::DeleteMenu(m_hMenu, position, flags);
}

UINT CMenu::EnableMenuItem(UINT item, UINT flags) {
    return ::EnableMenuItem(m_hMenu, item, flags);
}

UINT CMenu::CheckMenuItem(UINT item, UINT flags) {
    return ::CheckMenuItem(m_hMenu, item, flags);
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
    return ::GetMenuState(m_hMenu, item, flags);
}

int CMenu::GetMenuItemCount() const {
    return ::GetMenuItemCount(m_hMenu);
}

UINT CMenu::GetMenuItemID(int position) const {
    return ::GetMenuItemID(m_hMenu, position);
}

CMenu* CMenu::GetSubMenu(int position) const {
    // Null when the item opens no submenu. The wrapper does not own the submenu, which goes with
    // its parent menu.
    return FromHandle(::GetSubMenu(m_hMenu, position));
}

int CMenu::GetMenuString(UINT item, std::u16string& text, UINT flags) const {
    // The first call, without a buffer, only measures. For "&Paste" it answers 6, the buffer gets
    // 7 for the terminator, and the resize to the 6 copied drops it again. A missing item gives 0
    // and an empty text.
    const int length = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
    text.assign(static_cast<std::size_t>(length) + 1, u'\0');
    const int copied = ::GetMenuStringW(m_hMenu, item, text.data(), length + 1, flags);
    text.resize(static_cast<std::size_t>(copied));
    return copied;
}

BOOL CMenu::SetDefaultItem(UINT item, BOOL byPosition) {
    return ::SetMenuDefaultItem(m_hMenu, item, byPosition);
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
    // The 0 is the function's reserved argument.
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner != nullptr ? owner->m_hWnd : nullptr,
                            rect);
}
