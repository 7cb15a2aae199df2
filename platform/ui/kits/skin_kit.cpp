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

struct SkinnedWindow {
    std::u16string object;
    WNDPROC previous = nullptr;
};

struct KitState {
    std::mutex lock;
    bool started = false;
    std::shared_ptr<const Skin> skin;
    // The system colours as they were before the skin changed them.
    std::map<int, COLORREF> savedColours;
    std::map<HWND, UINT> registered;
    std::map<HWND, SkinnedWindow> skinned;
    std::set<HWND> plainScrollBars;
    std::set<SkinObjectData*> openObjects;
    std::optional<LOGFONTW> font;
};

KitState& State() {
    static KitState state;
    return state;
}

thread_local DWORD lastError = SKIN_ERROR_NONE;
thread_local std::string lastErrorText;

BOOL Fail(DWORD code, std::string text) {
    lastError = code;
    lastErrorText = std::move(text);
    return FALSE;
}

bool Started() {
    KitState& state = State();
    std::lock_guard guard(state.lock);
    return state.started;
}

BOOL FailUnlessStarted() {
    return Started() ? TRUE : Fail(SKIN_ERROR_NOT_STARTED, "the skin kit is not started");
}

std::shared_ptr<const Skin> CurrentSkin() {
    KitState& state = State();
    std::lock_guard guard(state.lock);
    return state.skin;
}

std::u16string Text(LPCWSTR text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

BOOL CALLBACK RepaintTree(HWND window, LPARAM) {
    InvalidateRect(window, nullptr, TRUE);
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        RepaintTree(child, 0);
    return TRUE;
}

// Every window of the thread repaints in the new colours; registered windows
// hear of the change.
void AnnounceChange() {
    EnumThreadWindows(GetCurrentThreadId(), RepaintTree, 0);
    std::map<HWND, UINT> registered;
    {
        KitState& state = State();
        std::lock_guard guard(state.lock);
        registered = state.registered;
    }
    for (const auto& [window, message] : registered) {
        if (IsWindow(window))
            SendMessageW(window, message, 0, 0);
    }
}

// Back to the colours the system had, then the skin's.
void ApplyColours(KitState& state, const Skin* skin) {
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

BOOL Install(Skin skin) {
    KitState& state = State();
    {
        std::lock_guard guard(state.lock);
        auto installed = std::make_shared<const Skin>(std::move(skin));
        ApplyColours(state, installed.get());
        state.skin = std::move(installed);
    }
    AnnounceChange();
    return TRUE;
}

BOOL LoadFile(const std::filesystem::path& file) {
    if (!FailUnlessStarted())
        return FALSE;
    if (!std::filesystem::exists(file))
        return Fail(SKIN_ERROR_NO_SUCH_SKIN, "no skin file " + file.string());
    Skin skin;
    std::string error;
    if (!platform::LoadSkinFile(file, skin, error))
        return Fail(SKIN_ERROR_BAD_SKIN_FILE, error);
    return Install(std::move(skin));
}

const SkinObject* FindObject(const Skin& skin, const std::u16string& name) {
    const auto found = skin.objects.find(name);
    return found != skin.objects.end() ? &found->second : nullptr;
}

// The object's named colour, if it has one.
std::optional<COLORREF> ColourOf(const SkinObject& object, const std::u16string& name) {
    const auto found = object.colours.find(name);
    if (found == object.colours.end())
        return std::nullopt;
    return found->second;
}

bool DrawPicture(const SkinObject& object, HDC dc, const std::u16string& name, const RECT& rect) {
    const auto found = object.pictures.find(name);
    if (found == object.pictures.end())
        return false;
    const platform::SkinPicture& picture = *found->second;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ before = SelectObject(memory, picture.bitmap);
    const BOOL drawn = StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, memory, 0,
                                  0, picture.size.cx, picture.size.cy, SRCCOPY);
    SelectObject(memory, before);
    DeleteDC(memory);
    return drawn != FALSE;
}

bool PaintBackground(const SkinObject& object, HDC dc, const RECT& rect) {
    if (DrawPicture(object, dc, u"BackImg", rect))
        return true;
    const auto background = ColourOf(object, u"Background");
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
        KitState& state = State();
        std::lock_guard guard(state.lock);
        const auto found = state.skinned.find(window);
        if (found == state.skinned.end())
            return DefWindowProcW(window, message, wParam, lParam);
        previous = found->second.previous;
        objectName = found->second.object;
        skin = state.skin;
        if (message == WM_NCDESTROY) {
            state.skinned.erase(found);
            state.registered.erase(window);
            state.plainScrollBars.erase(window);
        }
    }
    if (message == WM_ERASEBKGND && skin != nullptr) {
        const SkinObject* object = FindObject(*skin, objectName);
        RECT client{};
        GetClientRect(window, &client);
        if (object != nullptr && PaintBackground(*object, reinterpret_cast<HDC>(wParam), client))
            return 1;
    }
    if (message == WM_NCDESTROY)
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

BOOL SetSkin(HWND window, LPCWSTR objectName) {
    if (!FailUnlessStarted())
        return FALSE;
    if (!IsWindow(window))
        return Fail(SKIN_ERROR_BAD_WINDOW, "no such window");
    const std::u16string name = Text(objectName);
    const auto skin = CurrentSkin();
    if (skin == nullptr)
        return Fail(SKIN_ERROR_NO_SKIN_LOADED, "no skin is loaded");
    if (FindObject(*skin, name) == nullptr)
        return Fail(SKIN_ERROR_NO_SUCH_OBJECT,
                    "the skin has no object \"" + platform::Utf16ToUtf8(name) + "\"");
    {
        KitState& state = State();
        std::lock_guard guard(state.lock);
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
        KitState& state = State();
        std::lock_guard guard(state.lock);
        state.skinned[window] = SkinnedWindow{name, previous};
    }
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

SkinObjectData* Checked(HSKINOBJECT object) {
    KitState& state = State();
    std::lock_guard guard(state.lock);
    return state.openObjects.count(object) != 0 ? object : nullptr;
}

} // namespace

BOOL SkinStart(HINSTANCE, LPCWSTR, LPCWSTR defaultSkin, LPCWSTR defaultSkinType) {
    {
        KitState& state = State();
        std::lock_guard guard(state.lock);
        state.started = true;
    }
    if (defaultSkin == nullptr)
        return TRUE;
    return SkinLoadFromResource(nullptr, defaultSkin, defaultSkinType);
}

BOOL SkinStop() {
    std::map<HWND, SkinnedWindow> skinned;
    {
        KitState& state = State();
        std::lock_guard guard(state.lock);
        if (!state.started)
            return Fail(SKIN_ERROR_NOT_STARTED, "the skin kit is not started");
        ApplyColours(state, nullptr);
        state.skin.reset();
        state.registered.clear();
        state.plainScrollBars.clear();
        state.font.reset();
        state.started = false;
        skinned = std::move(state.skinned);
        state.skinned.clear();
    }
    // Windows whose procedure is still ours get their own back.
    for (const auto& [window, entry] : skinned) {
        if (IsWindow(window) &&
            GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SkinnedWindowProc))
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(entry.previous));
    }
    EnumThreadWindows(GetCurrentThreadId(), RepaintTree, 0);
    return TRUE;
}

BOOL SkinLoadFromResource(HINSTANCE, LPCWSTR name, LPCWSTR) {
    if (name == nullptr)
        return Fail(SKIN_ERROR_BAD_ARGUMENT, "no skin name");
    const std::string file = IS_INTRESOURCE(name)
                                 ? std::to_string(reinterpret_cast<std::uintptr_t>(name))
                                 : platform::Utf16ToUtf8(Text(name));
    // A name from a caller is a file name below the skins folder, nothing more.
    if (file.empty() || file.find('/') != std::string::npos || file.find('\\') != std::string::npos ||
        file.front() == '.')
        return Fail(SKIN_ERROR_BAD_ARGUMENT, "bad skin name \"" + file + "\"");
    return LoadFile(platform::ResourceFolder() / "skins" / (file + ".skin"));
}

BOOL SkinLoadFromFile(LPCWSTR file) {
    if (file == nullptr)
        return Fail(SKIN_ERROR_BAD_ARGUMENT, "no skin file");
    return LoadFile(std::filesystem::path(platform::Utf16ToUtf8(Text(file))));
}

BOOL SkinIsLoaded() {
    return CurrentSkin() != nullptr ? TRUE : FALSE;
}

std::u16string SkinCurrentName() {
    const auto skin = CurrentSkin();
    return skin != nullptr ? skin->name : std::u16string();
}

DWORD SkinGetLastError() {
    return lastError;
}

std::string SkinGetLastErrorText() {
    return lastErrorText;
}

BOOL SkinSetDialogSkin(HWND window, LPCWSTR objectName) {
    return SetSkin(window, objectName);
}

BOOL SkinSetWindowSkin(HWND window, LPCWSTR objectName) {
    return SetSkin(window, objectName);
}

BOOL SkinRemoveWindowSkin(HWND window) {
    if (!FailUnlessStarted())
        return FALSE;
    if (!IsWindow(window))
        return Fail(SKIN_ERROR_BAD_WINDOW, "no such window");
    std::optional<SkinnedWindow> removed;
    {
        KitState& state = State();
        std::lock_guard guard(state.lock);
        const auto found = state.skinned.find(window);
        if (found != state.skinned.end()) {
            removed = found->second;
            state.skinned.erase(found);
        }
        // Out of the skinning means standard scroll bars too.
        state.plainScrollBars.insert(window);
    }
    // A procedure put in front of ours since stays; ours then passes everything on.
    if (removed && GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&SkinnedWindowProc))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(removed->previous));
    else if (removed) {
        KitState& state = State();
        std::lock_guard guard(state.lock);
        state.skinned[window] = SkinnedWindow{u"", removed->previous};
    }
    InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

std::u16string SkinWindowSkin(HWND window) {
    KitState& state = State();
    std::lock_guard guard(state.lock);
    const auto found = state.skinned.find(window);
    return found != state.skinned.end() ? found->second.object : std::u16string();
}

BOOL SkinUpdateWindow(HWND window) {
    if (!FailUnlessStarted())
        return FALSE;
    if (!IsWindow(window))
        return Fail(SKIN_ERROR_BAD_WINDOW, "no such window");
    RepaintTree(window, 0);
    return UpdateWindow(window);
}

BOOL SkinSetFont(LOGFONTW font) {
    if (!FailUnlessStarted())
        return FALSE;
    KitState& state = State();
    std::lock_guard guard(state.lock);
    state.font = font;
    return TRUE;
}

BOOL SkinGetFont(LOGFONTW* font) {
    KitState& state = State();
    std::lock_guard guard(state.lock);
    if (font == nullptr || !state.font)
        return FALSE;
    *font = *state.font;
    return TRUE;
}

BOOL SkinEnableScrollBars(HWND window, BOOL enable) {
    if (!FailUnlessStarted())
        return FALSE;
    if (!IsWindow(window))
        return Fail(SKIN_ERROR_BAD_WINDOW, "no such window");
    KitState& state = State();
    std::lock_guard guard(state.lock);
    if (enable)
        state.plainScrollBars.erase(window);
    else
        state.plainScrollBars.insert(window);
    return TRUE;
}

BOOL SkinHasSkinnedScrollBars(HWND window) {
    KitState& state = State();
    std::lock_guard guard(state.lock);
    return state.skin != nullptr && state.plainScrollBars.count(window) == 0 ? TRUE : FALSE;
}

BOOL SkinSetMenuImages(HWND window, const MenuImagePair* table, int count, HIMAGELIST images) {
    if (!FailUnlessStarted())
        return FALSE;
    if (!IsWindow(window))
        return Fail(SKIN_ERROR_BAD_WINDOW, "no such window");
    if (table == nullptr && count > 0)
        return Fail(SKIN_ERROR_BAD_ARGUMENT, "no image table");
    CMenuImages::SetImages(table, count, images);
    return TRUE;
}

BOOL SkinTrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    if (!FailUnlessStarted())
        return FALSE;
    return TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}

BOOL SkinTrackPopupMenuWithImages(HMENU menu, int x, int y, HWND owner, const MenuImagePair* table, int count,
                                  HIMAGELIST images) {
    if (!FailUnlessStarted())
        return FALSE;
    CMenuImages::SetImages(table, count, images);
    return TrackPopupMenu(menu, TPM_LEFTBUTTON, x, y, 0, owner, nullptr);
}

BOOL SkinSetMenuBar(HWND window, HMENU menu) {
    if (!FailUnlessStarted())
        return FALSE;
    return SetMenu(window, menu);
}

BOOL SkinRegisterWindow(HWND window, UINT message) {
    if (!FailUnlessStarted())
        return FALSE;
    if (!IsWindow(window))
        return Fail(SKIN_ERROR_BAD_WINDOW, "no such window");
    {
        KitState& state = State();
        std::lock_guard guard(state.lock);
        state.registered[window] = message;
    }
    SendMessageW(window, message, 0, 0);
    return TRUE;
}

BOOL SkinUnregisterWindow(HWND window) {
    KitState& state = State();
    std::lock_guard guard(state.lock);
    return state.registered.erase(window) != 0 ? TRUE : FALSE;
}

HSKINOBJECT SkinOpenObject(LPCWSTR name) {
    if (!FailUnlessStarted())
        return nullptr;
    const auto skin = CurrentSkin();
    if (skin == nullptr) {
        Fail(SKIN_ERROR_NO_SKIN_LOADED, "no skin is loaded");
        return nullptr;
    }
    const SkinObject* object = FindObject(*skin, Text(name));
    if (object == nullptr) {
        Fail(SKIN_ERROR_NO_SUCH_OBJECT, "the skin has no object \"" + platform::Utf16ToUtf8(Text(name)) + "\"");
        return nullptr;
    }
    // A copy: the pictures are shared, and the handle outlives a skin change.
    auto* data = new SkinObjectData{*object};
    KitState& state = State();
    std::lock_guard guard(state.lock);
    state.openObjects.insert(data);
    return data;
}

void SkinCloseObject(HSKINOBJECT object) {
    {
        KitState& state = State();
        std::lock_guard guard(state.lock);
        if (state.openObjects.erase(object) == 0)
            return;
    }
    delete object;
}

BOOL SkinGetColour(HSKINOBJECT object, LPCWSTR name, COLORREF* colour) {
    SkinObjectData* data = Checked(object);
    if (data == nullptr || colour == nullptr)
        return Fail(SKIN_ERROR_BAD_ARGUMENT, "no such skin object");
    const auto found = ColourOf(data->object, Text(name));
    if (!found)
        return Fail(SKIN_ERROR_NO_SUCH_OBJECT, "the object has no colour \"" + platform::Utf16ToUtf8(Text(name)) + "\"");
    *colour = *found;
    return TRUE;
}

BOOL SkinGetBackgroundColour(HSKINOBJECT object, COLORREF* colour) {
    return SkinGetColour(object, u"Background", colour);
}

BOOL SkinGetTextColour(HSKINOBJECT object, COLORREF* colour) {
    return SkinGetColour(object, u"Text", colour);
}

BOOL SkinGetCaptionColours(HSKINOBJECT object, COLORREF* caption, COLORREF* selectedCaption) {
    SkinObjectData* data = Checked(object);
    if (data == nullptr || caption == nullptr || selectedCaption == nullptr)
        return Fail(SKIN_ERROR_BAD_ARGUMENT, "no such skin object");
    *caption = ColourOf(data->object, u"Caption").value_or(0);
    *selectedCaption = ColourOf(data->object, u"SelectedCaption").value_or(0);
    return TRUE;
}

BOOL SkinDrawImage(HSKINOBJECT object, HDC dc, LPCWSTR name, const RECT* rect) {
    SkinObjectData* data = Checked(object);
    if (data == nullptr || rect == nullptr)
        return FALSE;
    return DrawPicture(data->object, dc, Text(name), *rect) ? TRUE : FALSE;
}

BOOL SkinDrawBackground(HSKINOBJECT object, HDC dc, const RECT* rect) {
    SkinObjectData* data = Checked(object);
    if (data == nullptr || rect == nullptr)
        return FALSE;
    return PaintBackground(data->object, dc, *rect) ? TRUE : FALSE;
}
