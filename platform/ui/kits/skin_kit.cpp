/*
 * Keeps one skin loaded for the whole program and makes windows draw with it. Loading parses a
 * skin file, swaps system colours for the skin's, then repaints the calling thread's windows and
 * sends registered windows their message. A window given a skin object has SkinnedWindowProc put
 * in front of its own procedure to paint the background. The shared state sits in one SkinKitState
 * under one mutex, which is released before messages are sent, as a handler may call back into the
 * kit. SkinStart has to come before loading, skinning and registering; a recorded failure is kept
 * per thread.
 */
#include "platform/ui/kits/skin_kit.h"

#include "platform/text/encoding.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/kits/skin_file.h"
#include "platform/win32/threads.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

struct SkinObjectData {
    platform::SkinObject object;
};

namespace {

using platform::Skin;
using platform::SkinObject;

// An empty object name marks a window whose skin was taken off while another procedure stood in
// front of ours: it is no longer painted, but previous is still needed to pass messages on.
struct SkinnedWindowEntry {
    std::u16string object;
    WNDPROC previous = nullptr;
};

// The lock is not recursive, so a function that takes it must not be called while it is held.
struct SkinKitState {
    std::mutex lock;
    bool started = false;
    // Replaced as a whole and never changed in place, so a copy of the pointer stays usable after
    // the lock is released.
    std::shared_ptr<const Skin> skin;
    // The system colours as they were before the skin changed them.
    std::map<int, COLORREF> savedColours;
    std::map<HWND, UINT> registered;
    std::map<HWND, SkinnedWindowEntry> skinned;
    // Windows with standard scroll bars; a window not listed counts as skinned.
    std::set<HWND> plainScrollBars;
    // Handles now open. A handle is looked up here before it is used, so a closed one is
    // recognised without reading its memory.
    std::set<SkinObjectData*> openObjects;
    std::optional<LOGFONTW> font;
};

SkinKitState& SkinState() {
    static SkinKitState state;
    return state;
}

// One pair per thread. Success does not reset it, so it only says something right after a call
// that recorded a failure.
thread_local DWORD skinLastError = SKIN_ERROR_NONE;
thread_local std::string skinLastErrorText;

// The answer is always FALSE, so a caller can record the failure and return in one statement.
BOOL FailSkinCall(DWORD code, std::string text) {
    skinLastError = code;
    skinLastErrorText = std::move(text);
    return FALSE;
}

// Takes the lock itself; code that already holds it reads started directly, as SkinStop does.
bool SkinStarted() {
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    return state.started;
}

BOOL FailUnlessSkinStarted() {
    return SkinStarted() ? TRUE : FailSkinCall(SKIN_ERROR_NOT_STARTED, "the skin kit is not started");
}

std::shared_ptr<const Skin> LoadedSkin() {
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    return state.skin;
}

std::u16string SkinText(LPCWSTR text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// EnumThreadWindows passes only top-level windows, so children are walked here. Erasing is
// requested because the skin is painted in WM_ERASEBKGND, and TRUE keeps the enumeration going.
BOOL CALLBACK RepaintSkinnedTree(HWND window, LPARAM) {
    InvalidateRect(window, nullptr, TRUE);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        RepaintSkinnedTree(child, 0);
    return TRUE;
}

// Every window of the thread repaints in the new colours; registered windows
// hear of the change.
void AnnounceSkinChange() {
    EnumThreadWindows(GetCurrentThreadId(), RepaintSkinnedTree, 0);
    std::map<HWND, UINT> registered;
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        // Sent from a copy: a handler may register or unregister a window, which takes the lock
        // and changes the map.
        registered = state.registered;
    }
    for (const auto& [window, message] : registered) {
        // A registered window that is not skinned does not leave the map when it is destroyed, so
        // it can be gone by now.
        if (IsWindow(window))
            SendMessageW(window, message, 0, 0);
    }
}

// Back to the colours the system had, then the skin's.
void ApplySkinColours(SkinKitState& state, const Skin* skin) {
    // Runs with the lock held. The old colours go back first so that what is saved below is the
    // system's. If one skin turned a colour from grey to red and the next makes it blue, grey is
    // saved again; without this step red would be, and SkinStop would bring red back.
    for (const auto& [index, colour] : state.savedColours)
        platform::SetSystemColor(index, colour);
    state.savedColours.clear();
    if (skin == nullptr)
        return;
    for (const auto& [index, colour] : skin->systemColours) {
        state.savedColours[index] = GetSysColor(index);
        platform::SetSystemColor(index, colour);
    }
}

BOOL InstallSkin(Skin skin) {
    SkinKitState& state = SkinState();
    {
        std::lock_guard guard(state.lock);
        auto installed = std::make_shared<const Skin>(std::move(skin));
        ApplySkinColours(state, installed.get());
        state.skin = std::move(installed);
    }
    AnnounceSkinChange();
    return TRUE;
}

BOOL LoadSkinFromPath(const std::filesystem::path& file) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    if (!std::filesystem::exists(file))
        return FailSkinCall(SKIN_ERROR_NO_SUCH_SKIN, "no skin file " + file.string());
    Skin skin;
    std::string error;
    if (!platform::LoadSkinFile(file, skin, error))
        return FailSkinCall(SKIN_ERROR_BAD_SKIN_FILE, error);
    // Only a skin that parsed gets here, so a failed load leaves the present one in use.
    return InstallSkin(std::move(skin));
}

// The pointer reaches into skin, so the caller has to hold the skin for as long as it uses the
// object.
const SkinObject* FindSkinObject(const Skin& skin, const std::u16string& name) {
    const auto found = skin.objects.find(name);
    return found != skin.objects.end() ? &found->second : nullptr;
}

// The object's named colour, if it has one.
std::optional<COLORREF> SkinColourOf(const SkinObject& object, const std::u16string& name) {
    const auto found = object.colours.find(name);
    if (found == object.colours.end())
        return std::nullopt;
    return found->second;
}

bool DrawSkinPicture(const SkinObject& object, HDC dc, const std::u16string& name, const RECT& rect) {
    const auto found = object.pictures.find(name);
    if (found == object.pictures.end())
        return false;
    const platform::SkinPicture& picture = *found->second;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ before = SelectObject(memory, picture.bitmap);
    const BOOL drawn = StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory, 0,
                                  0, picture.size.cx, picture.size.cy, SRCCOPY);
    // The shared bitmap has to leave the device context, as a bitmap cannot be deleted while it is
    // selected into one.
    SelectObject(memory, before);
    DeleteDC(memory);
    return drawn != FALSE;
}

// The picture wins over the plain colour, which also serves when drawing the picture fails. False
// means nothing was painted and the caller has to see to the background.
bool PaintSkinBackground(const SkinObject& object, HDC dc, const RECT& rect) {
    if (DrawSkinPicture(object, dc, u"BackImg", rect))
        return true;
    const auto background = SkinColourOf(object, u"Background");
    if (!background)
        return false;
    HBRUSH brush = CreateSolidBrush(*background);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    return true;
}

// The procedure in front of a skinned window's own: its background comes
// from its skin object.
LRESULT CALLBACK SkinnedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC previous = nullptr;
    std::u16string objectName;
    std::shared_ptr<const Skin> skin;
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        const auto found = state.skinned.find(window);
        // Without an entry there is no earlier procedure to hand the message to.
        if (found == state.skinned.end())
            return DefWindowProcW(window, message, wParam, lParam);
        // Copied out because the lock is released before painting and forwarding, and forwarding
        // can change the map.
        previous = found->second.previous;
        objectName = found->second.object;
        skin = state.skin;
        // This is the last message a window gets: its entries go now, so that a later window given
        // the same handle does not inherit them.
        if (message == WM_NCDESTROY) {
            state.skinned.erase(found);
            state.registered.erase(window);
            state.plainScrollBars.erase(window);
        }
    }
    if (message == WM_ERASEBKGND && skin != nullptr) {
        const SkinObject* object = FindSkinObject(*skin, objectName);
        RECT client{};
        GetClientRect(window, &client);
        // Returning 1 tells the system that the background is done. With no object or nothing to
        // paint, the window's own procedure gets the message as before.
        if (object != nullptr && PaintSkinBackground(*object, reinterpret_cast<HDC>(wParam), client))
            return 1;
    }
    if (message == WM_NCDESTROY)
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

BOOL SetWindowSkinObject(HWND window, LPCWSTR objectName) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    if (!IsWindow(window))
        return FailSkinCall(SKIN_ERROR_BAD_WINDOW, "no such window");
    const std::u16string name = SkinText(objectName);
    const auto skin = LoadedSkin();
    if (skin == nullptr)
        return FailSkinCall(SKIN_ERROR_NO_SKIN_LOADED, "no skin is loaded");
    if (FindSkinObject(*skin, name) == nullptr)
        return FailSkinCall(SKIN_ERROR_NO_SUCH_OBJECT,
                    "the skin has no object \"" + platform::Utf16ToUtf8(name) + "\"");
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        // An already skinned window only changes its name. Putting SkinnedWindowProc in front
        // twice would store it as its own previous and make it call itself without end. Entries
        // left with an empty name are taken into use again here.
        const auto found = state.skinned.find(window);
        if (found != state.skinned.end()) {
            found->second.object = name;
            InvalidateRect(window, nullptr, TRUE);
            return TRUE;
        }
    }
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinnedWindowProc)));
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        state.skinned[window] = SkinnedWindowEntry{name, previous};
    }
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

// Answers null for a handle that is closed, null or was never opened.
SkinObjectData* CheckedSkinObject(HSKINOBJECT object) {
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    return state.openObjects.count(object) != 0 ? object : nullptr;
}

} // namespace

BOOL SkinStart(HINSTANCE, LPCWSTR, LPCWSTR defaultSkin, LPCWSTR defaultSkinType) {
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        // Set before the skin is loaded, because loading refuses while the kit is not started. A
        // default skin that fails to load gives FALSE but leaves the kit started.
        state.started = true;
    }
    if (defaultSkin == nullptr)
        return TRUE;
    return SkinLoadFromResource(nullptr, defaultSkin, defaultSkinType);
}

// Open object handles are left alone; they hold copies and last until SkinCloseObject.
BOOL SkinStop() {
    std::map<HWND, SkinnedWindowEntry> skinned;
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        if (!state.started)
            return FailSkinCall(SKIN_ERROR_NOT_STARTED, "the skin kit is not started");
        ApplySkinColours(state, nullptr);
        state.skin.reset();
        state.registered.clear();
        state.plainScrollBars.clear();
        state.font.reset();
        state.started = false;
        // Taken out so that the window calls below run without the lock.
        skinned = std::move(state.skinned);
        state.skinned.clear();
    }
    // Windows whose procedure is still ours get their own back; where another
    // was put in front of ours since, ours stays in the chain and passes
    // everything on to the one it replaced.
    std::map<HWND, SkinnedWindowEntry> chained;
    for (const auto& [window, entry] : skinned) {
        if (!IsWindow(window))
            continue;
        if (GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SkinnedWindowProc))
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.previous));
        else
            chained[window] = SkinnedWindowEntry{u"", entry.previous};
    }
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        // An entry added for the same window in the meantime is kept, as merge does not overwrite.
        state.skinned.merge(chained);
    }
    EnumThreadWindows(GetCurrentThreadId(), RepaintSkinnedTree, 0);
    return TRUE;
}

// A number passed as a name becomes its digits: 102 loads skins/102.skin. The module and the type
// are not used, as skins are files below the resource folder.
BOOL SkinLoadFromResource(HINSTANCE, LPCWSTR name, LPCWSTR) {
    if (name == nullptr)
        return FailSkinCall(SKIN_ERROR_BAD_ARGUMENT, "no skin name");
    const std::string file = IS_INTRESOURCE(name)
                                 ? std::to_string(reinterpret_cast<std::uintptr_t>(name))
                                 : platform::Utf16ToUtf8(SkinText(name));
    // A name from a caller is a file name below the skins folder, nothing more.
    if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
        file.front() == '.')
        return FailSkinCall(SKIN_ERROR_BAD_ARGUMENT, "bad skin name \"" + file + "\"");
    return LoadSkinFromPath(platform::ResourceFolder() / "skins" / (file + ".skin"));
}

BOOL SkinLoadFromFile(LPCWSTR file) {
    if (file == nullptr)
        return FailSkinCall(SKIN_ERROR_BAD_ARGUMENT, "no skin file");
    return LoadSkinFromPath(std::filesystem::path(platform::Utf16ToUtf8(SkinText(file))));
}

BOOL SkinIsLoaded() {
    return LoadedSkin() != nullptr ? TRUE : FALSE;
}

std::u16string SkinCurrentName() {
    const auto skin = LoadedSkin();
    return skin != nullptr ? skin->name : std::u16string();
}

// Not every FALSE sets it: SkinGetFont, SkinUnregisterWindow and the two drawing calls answer
// without a code of their own.
DWORD SkinGetLastError() {
    return skinLastError;
}

std::string SkinGetLastErrorText() {
    return skinLastErrorText;
}

BOOL SkinSetDialogSkin(HWND window, LPCWSTR objectName) {
    return SetWindowSkinObject(window, objectName);
}

BOOL SkinSetWindowSkin(HWND window, LPCWSTR objectName) {
    return SetWindowSkinObject(window, objectName);
}

// Can be called over and over. On a window never skinned, the first call adds it to
// plainScrollBars and repaints; the second finds it there, has no entry to remove and repaints
// nothing.
BOOL SkinRemoveWindowSkin(HWND window) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    if (!IsWindow(window))
        return FailSkinCall(SKIN_ERROR_BAD_WINDOW, "no such window");
    std::optional<SkinnedWindowEntry> removed;
    bool scrollBarsChanged = false;
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        const auto found = state.skinned.find(window);
        if (found != state.skinned.end()) {
            removed = found->second;
            state.skinned.erase(found);
        }
        // Out of the skinning means standard scroll bars too.
        scrollBarsChanged = state.plainScrollBars.insert(window).second;
    }
    // A procedure put in front of ours since stays; ours then passes everything on.
    if (removed && GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SkinnedWindowProc))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(removed->previous));
    else if (removed) {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        state.skinned[window] = SkinnedWindowEntry{u"", removed->previous};
    }
    // Repainted only when its look changed: windows take a control out on every message.
    if ((removed && !removed->object.empty()) || scrollBarsChanged)
        InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

// Empty both for a window never skinned and for one whose entry only passes messages on.
std::u16string SkinWindowSkin(HWND window) {
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    const auto found = state.skinned.find(window);
    return found != state.skinned.end() ? found->second.object : std::u16string();
}

BOOL SkinUpdateWindow(HWND window) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    if (!IsWindow(window))
        return FailSkinCall(SKIN_ERROR_BAD_WINDOW, "no such window");
    RepaintSkinnedTree(window, 0);
    return UpdateWindow(window);
}

BOOL SkinSetFont(LOGFONTW font) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    state.font = font;
    return TRUE;
}

// Needs no started kit, but SkinStop drops the font. On FALSE the caller's structure is untouched.
BOOL SkinGetFont(LOGFONTW* font) {
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    if (font == nullptr || !state.font)
        return FALSE;
    *font = *state.font;
    return TRUE;
}

BOOL SkinEnableScrollBars(HWND window, BOOL enable) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    if (!IsWindow(window))
        return FailSkinCall(SKIN_ERROR_BAD_WINDOW, "no such window");
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    if (enable)
        state.plainScrollBars.erase(window);
    else
        state.plainScrollBars.insert(window);
    return TRUE;
}

// Skinned is the default: once a skin is loaded, a window counts unless it was switched off or
// taken out of the skinning.
BOOL SkinHasSkinnedScrollBars(HWND window) {
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    return state.skin != nullptr && state.plainScrollBars.count(window) == 0 ? TRUE : FALSE;
}

// The window is only checked: the pictures go into the program-wide map, so they belong to the
// commands and not to this window. A null table is accepted when count is not positive.
BOOL SkinSetMenuImages(HWND window, const MenuImagePair* table, int count, HIMAGELIST images) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    if (!IsWindow(window))
        return FailSkinCall(SKIN_ERROR_BAD_WINDOW, "no such window");
    if (table == nullptr && count > 0)
        return FailSkinCall(SKIN_ERROR_BAD_ARGUMENT, "no image table");
    CMenuImages::SetImages(table, count, images);
    return TRUE;
}

BOOL SkinTrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    return TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}

// Nothing here removes the pictures once the menu closes, so they stay for later menus with the
// same commands.
BOOL SkinTrackPopupMenuWithImages(HMENU menu, int x, int y, HWND owner, const MenuImagePair* table, int count,
                                  HIMAGELIST images) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    CMenuImages::SetImages(table, count, images);
    return TrackPopupMenu(menu, TPM_LEFTBUTTON, x, y, 0, owner, nullptr);
}

BOOL SkinSetMenuBar(HWND window, HMENU menu) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    return SetMenu(window, menu);
}

BOOL SkinRegisterWindow(HWND window, UINT message) {
    if (!FailUnlessSkinStarted())
        return FALSE;
    if (!IsWindow(window))
        return FailSkinCall(SKIN_ERROR_BAD_WINDOW, "no such window");
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        state.registered[window] = message;
    }
    // Sent at once, after the lock is released, so that a window registered after the skin was
    // loaded learns of it too.
    SendMessageW(window, message, 0, 0);
    return TRUE;
}

BOOL SkinUnregisterWindow(HWND window) {
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    return state.registered.erase(window) != 0 ? TRUE : FALSE;
}

// The caller owns the handle and has to give it back through SkinCloseObject; SkinStop does not
// free it.
HSKINOBJECT SkinOpenObject(LPCWSTR name) {
    if (!FailUnlessSkinStarted())
        return nullptr;
    const auto skin = LoadedSkin();
    if (skin == nullptr) {
        FailSkinCall(SKIN_ERROR_NO_SKIN_LOADED, "no skin is loaded");
        return nullptr;
    }
    const SkinObject* object = FindSkinObject(*skin, SkinText(name));
    if (object == nullptr) {
        FailSkinCall(SKIN_ERROR_NO_SUCH_OBJECT, "the skin has no object \"" + platform::Utf16ToUtf8(SkinText(name)) + "\"");
        return nullptr;
    }
    // A copy: the pictures are shared, and the handle outlives a skin change.
    auto* data = new SkinObjectData{*object};
    SkinKitState& state = SkinState();
    std::lock_guard guard(state.lock);
    state.openObjects.insert(data);
    return data;
}

void SkinCloseObject(HSKINOBJECT object) {
    {
        SkinKitState& state = SkinState();
        std::lock_guard guard(state.lock);
        // The erase decides whether to delete: null, a handle already closed or one never opened
        // finds nothing and returns.
        if (state.openObjects.erase(object) == 0)
            return;
    }
    delete object;
}

// A missing colour uses the same code as a missing object; the text tells them apart. The caller's
// colour is written only on success.
BOOL SkinGetColour(HSKINOBJECT object, LPCWSTR name, COLORREF* colour) {
    SkinObjectData* data = CheckedSkinObject(object);
    if (data == nullptr || colour == nullptr)
        return FailSkinCall(SKIN_ERROR_BAD_ARGUMENT, "no such skin object");
    const auto found = SkinColourOf(data->object, SkinText(name));
    if (!found)
        return FailSkinCall(SKIN_ERROR_NO_SUCH_OBJECT, "the object has no colour \"" + platform::Utf16ToUtf8(SkinText(name)) + "\"");
    *colour = *found;
    return TRUE;
}

BOOL SkinGetBackgroundColour(HSKINOBJECT object, COLORREF* colour) {
    return SkinGetColour(object, u"Background", colour);
}

BOOL SkinGetTextColour(HSKINOBJECT object, COLORREF* colour) {
    return SkinGetColour(object, u"SkinText", colour);
}

// A colour the object does not have comes back as 0, which is black, and still counts as success.
BOOL SkinGetCaptionColours(HSKINOBJECT object, COLORREF* caption, COLORREF* selectedCaption) {
    SkinObjectData* data = CheckedSkinObject(object);
    if (data == nullptr || caption == nullptr || selectedCaption == nullptr)
        return FailSkinCall(SKIN_ERROR_BAD_ARGUMENT, "no such skin object");
    *caption = SkinColourOf(data->object, u"Caption").value_or(0);
    *selectedCaption = SkinColourOf(data->object, u"SelectedCaption").value_or(0);
    return TRUE;
}

BOOL SkinDrawImage(HSKINOBJECT object, HDC dc, LPCWSTR name, const RECT* rect) {
    SkinObjectData* data = CheckedSkinObject(object);
    if (data == nullptr || rect == nullptr)
        return FALSE;
    return DrawSkinPicture(data->object, dc, SkinText(name), *rect) ? TRUE : FALSE;
}

BOOL SkinDrawBackground(HSKINOBJECT object, HDC dc, const RECT* rect) {
    SkinObjectData* data = CheckedSkinObject(object);
    if (data == nullptr || rect == nullptr)
        return FALSE;
    return PaintSkinBackground(data->object, dc, *rect) ? TRUE : FALSE;
}
