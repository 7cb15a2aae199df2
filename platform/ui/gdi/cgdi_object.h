#pragma once

// The MFC shape of a GDI object: it owns its handle and deletes it. The kinds
// (CPen, CBrush, CFont, CBitmap, CRgn) add the ways to create each.
// FromHandle answers a temporary wrapper that does not own the handle.

#include "platform/ui/gdi/gdi.h"

#include <memory>
#include <typeinfo>

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int size, LPVOID buffer) const;
    BOOL CreateStockObject(int which);

    // A wrapper kept by the thread until DeleteTempMap; it never deletes the handle.
    static CGdiObject* FromHandle(HGDIOBJ object);
    static void DeleteTempMap();

    HGDIOBJ m_hObject = nullptr;

protected:
    // Wraps a new handle; false (and nothing attached) when creation failed.
    BOOL AttachCreated(HGDIOBJ object);

    // The thread's temporary wrapper of that kind for the handle.
    template <typename Wrapper> static Wrapper* TemporaryWrapper(HGDIOBJ object) {
        if (!object)
            return nullptr;
        CGdiObject*& slot = TemporarySlot(object, typeid(Wrapper));
        if (!slot) {
            auto wrapper = std::make_unique<Wrapper>();
            wrapper->m_hObject = object;
            slot = wrapper.release();
        }
        return static_cast<Wrapper*>(slot);
    }

private:
    static CGdiObject*& TemporarySlot(HGDIOBJ object, const std::type_info& kind);
};
