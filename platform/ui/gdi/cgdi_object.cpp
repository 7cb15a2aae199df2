/*
 * Holds the handle lifetime shared by the GDI kinds, and the per-thread map of temporary wrappers.
 * Creation calls of the derived kinds go through AttachCreated, and the destructor deletes
 * whatever is still attached. TemporaryWrapper fills the slots that TemporarySlot finds;
 * DeleteTempMap, or the end of the thread, destroys those wrappers.
 */
#include "platform/ui/gdi/cgdi_object.h"

#include <map>
#include <typeindex>
#include <utility>

namespace {

// Temporary wrappers are the thread's; they are detached before they go, so
// they never delete what they wrap.
struct TemporaryGdiObjects {
    // The kind is part of the key because one handle may be asked for both as a CGdiObject and as
    // a CPen; TemporaryWrapper's static_cast relies on it.
    std::map<std::pair<HGDIOBJ, std::type_index>, CGdiObject*> wrappers;

    ~TemporaryGdiObjects() { Clear(); }

    void Clear() {
        for (auto& [key, wrapper] : wrappers) {
            wrapper->Detach();
            delete wrapper;
        }
        wrappers.clear();
    }
};

TemporaryGdiObjects& TemporaryObjects() {
    thread_local TemporaryGdiObjects objects;
    return objects;
}

} // namespace

CGdiObject::~CGdiObject() {
    DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (!object)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
    return std::exchange(m_hObject, nullptr);
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    // Detaching first leaves the object empty whether or not the deletion succeeds, so a second
    // call answers FALSE.
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int size, LPVOID buffer) const {
    return ::GetObjectW(m_hObject, size, buffer);
}

BOOL CGdiObject::CreateStockObject(int which) {
    return Attach(::GetStockObject(which));
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
    return TemporaryWrapper<CGdiObject>(object);
}

void CGdiObject::DeleteTempMap() {
    TemporaryObjects().Clear();
}

BOOL CGdiObject::AttachCreated(HGDIOBJ object) {
    // The old handle goes even when `object` is null, so a failed creation leaves the wrapper
    // empty.
    DeleteObject();
    return Attach(object);
}

CGdiObject*& CGdiObject::TemporarySlot(HGDIOBJ object, const std::type_info& kind) {
    return TemporaryObjects().wrappers[{object, std::type_index(kind)}];
}
