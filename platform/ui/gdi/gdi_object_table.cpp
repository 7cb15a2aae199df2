/*
 * Maps handle values to GDI objects and device contexts, in one table guarded by one mutex.
 * Objects are held by shared pointer, while contexts are held as plain pointers, with a separate
 * owning map for the DCs the layer itself must destroy. Objects and contexts draw their handles
 * from the same counter, so an HDC never has the value of an object handle. A lookup that fails
 * sets the last error and answers null. Members ending in Locked expect the caller to hold the
 * mutex, except during construction, when no other thread can reach the table.
 */
#include "platform/ui/gdi/gdi_object_table.h"

#include "platform/ui/gdi/device_context.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/win32/last_error.h"

#include <map>
#include <mutex>

namespace platform {
namespace {

struct GdiTable {
    std::mutex mutex;
    // Only ever grows, and erasing an entry does not give its value back. The first object gets
    // 0x10000, the next 0x10004.
    std::uintptr_t nextHandle = 0x10000;
    std::map<std::uintptr_t, std::shared_ptr<GdiObject>> objects;
    // Not owned: an entry must be taken out with RemoveDeviceContext before its DC dies, or
    // lookups would answer a dangling pointer.
    std::map<std::uintptr_t, DeviceContext*> contexts;
    // Owns its DCs under the same key that contexts uses for lookup.
    std::map<std::uintptr_t, std::unique_ptr<DeviceContext>> adopted;
    std::map<int, HGDIOBJ> stock;
    std::map<int, HGDIOBJ> systemBrushes;
    HGDIOBJ stockBitmap = nullptr;

    // Handles step by four, so a handle never equals another plus a small offset.
    std::uintptr_t NewHandleLocked() {
        const auto handle = nextHandle;
        nextHandle += 4;
        return handle;
    }

    HGDIOBJ AddLocked(std::shared_ptr<GdiObject> object) {
        const auto handle = NewHandleLocked();
        objects.emplace(handle, std::move(object));
        return reinterpret_cast<HGDIOBJ>(handle);
    }

    // Runs without the lock: the table is built inside the initialisation of a function-local
    // static, which other threads wait for.
    GdiTable() { AddStockObjects(); }

    void AddStockObjects() {
        auto brush = [this](int which, UINT style, COLORREF color) {
            stock[which] = AddLocked(std::make_shared<BrushObject>(LOGBRUSH{style, color, 0}));
        };
        brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
        brush(LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
        brush(GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
        brush(DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
        brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
        brush(NULL_BRUSH, BS_NULL, 0);
        auto pen = [this](int which, UINT style, COLORREF color) {
            stock[which] = AddLocked(std::make_shared<PenObject>(LOGPEN{style, {1, 0}, color}));
        };
        pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
        pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
        pen(NULL_PEN, PS_NULL, 0);
        // DefaultGuiFont must not reach back into Table() from here, because re-entering a
        // static's initialisation is undefined. The two fonts start equal but have separate
        // handles.
        stock[SYSTEM_FONT] = AddLocked(std::make_shared<FontObject>(DefaultGuiFont()));
        stock[DEFAULT_GUI_FONT] = AddLocked(std::make_shared<FontObject>(DefaultGuiFont()));
        stockBitmap = AddLocked(std::make_shared<BitmapObject>(1, 1));
        // The zero lbColor is not what gets painted: with an index of 0 or more, Color() asks
        // GetSysColor instead.
        for (int index = 0; index < SYSTEM_COLOR_COUNT; ++index)
            systemBrushes[index] =
                AddLocked(std::make_shared<BrushObject>(LOGBRUSH{BS_SOLID, 0, 0}, index));
    }

    // Searches by handle, the reverse of how the maps are keyed, so it walks them. A null handle
    // is not stock, since every stored handle is at least 0x10000.
    bool IsStockLocked(HGDIOBJ handle) const {
        if (handle == stockBitmap)
            return true;
        for (const auto& [which, stockHandle] : stock)
            if (stockHandle == handle)
                return true;
        for (const auto& [index, brushHandle] : systemBrushes)
            if (brushHandle == handle)
                return true;
        return false;
    }
};

// Never destroyed: DCs and objects may be released by static destructors.
GdiTable& Table() {
    static auto* table = new GdiTable;
    return *table;
}

std::uintptr_t KeyOf(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

} // namespace

HGDIOBJ AddGdiObject(std::shared_ptr<GdiObject> object) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    return table.AddLocked(std::move(object));
}

// The caller receives a shared reference, so the object stays alive after the lock is released
// even if another thread removes its handle meanwhile.
std::shared_ptr<GdiObject> FindGdiObject(HGDIOBJ handle) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.objects.find(KeyOf(handle));
    if (found == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second;
}

void ReportInvalidGdiHandle() {
    SetLastError(ERROR_INVALID_HANDLE);
}

bool IsStockObject(HGDIOBJ handle) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    return table.IsStockLocked(handle);
}

bool RemoveGdiObject(HGDIOBJ handle) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // Must come before the lookup: stock objects are in the objects map too and would otherwise be
    // erased.
    if (table.IsStockLocked(handle))
        return true;
    const auto found = table.objects.find(KeyOf(handle));
    if (found == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // The error code tells the two refusals apart: an invalid handle for an unknown object, an
    // invalid parameter for one still selected.
    if (found->second->selections.load() > 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // Drops only the table's reference. If it is the last one, the destructor runs under the lock,
    // so a GdiObject destructor must not call into the table.
    table.objects.erase(found);
    return true;
}

std::size_t LiveGdiObjectCount() {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    return table.objects.size();
}

HDC AddDeviceContext(DeviceContext* dc) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto handle = table.NewHandleLocked();
    table.contexts.emplace(handle, dc);
    return reinterpret_cast<HDC>(handle);
}

void RemoveDeviceContext(HDC dc) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    table.contexts.erase(KeyOf(dc));
}

DeviceContext* FindDeviceContext(HDC dc) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.contexts.find(KeyOf(dc));
    if (found == table.contexts.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second;
}

HDC AdoptDeviceContext(std::unique_ptr<DeviceContext> dc) {
    // Read first, because moving the pointer into the map leaves `dc` null.
    const HDC handle = dc->Handle();
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    table.adopted.emplace(KeyOf(handle), std::move(dc));
    return handle;
}

bool DestroyAdoptedDeviceContext(HDC dc) {
    // Declared outside the block so that the DC outlives the lock. The mutex is not recursive, and
    // RemoveDeviceContext takes it again while the DC is destroyed.
    std::unique_ptr<DeviceContext> owned;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        const auto found = table.adopted.find(KeyOf(dc));
        if (found == table.adopted.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        owned = std::move(found->second);
        table.adopted.erase(found);
    }
    // Destroyed outside the lock: the DC removes itself from the table.
    owned.reset();
    return true;
}

// An unknown number answers null and leaves the last error as it was.
HGDIOBJ StockObject(int which) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.stock.find(which);
    return found == table.stock.end() ? nullptr : found->second;
}

HGDIOBJ StockBitmap() {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    return table.stockBitmap;
}

HBRUSH SystemColorBrush(int index) {
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.systemBrushes.find(index);
    return found == table.systemBrushes.end() ? nullptr : reinterpret_cast<HBRUSH>(found->second);
}

} // namespace platform
