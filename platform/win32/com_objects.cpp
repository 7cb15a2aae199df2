/*
 * Maps class ids to maker functions and creates objects through them, either directly or through a
 * class factory. Registration and lookup share one table under a mutex; lookup hands out a copy of
 * the maker, which then runs without the lock.
 */
#include "platform/win32/com_objects.h"

#include <map>
#include <mutex>
#include <tuple>

namespace {

// The map needs an ordering, and GUID itself offers only equality; fields are compared in turn,
// Data4 byte by byte.
struct GuidOrder {
    bool operator()(const GUID& a, const GUID& b) const {
        const auto key = [](const GUID& g) {
            return std::tuple(g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                              g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
        };
        return key(a) < key(b);
    }
};

struct ClassTable {
    std::mutex lock;
    std::map<CLSID, platform::ComClassMaker, GuidOrder> makers;
};

// Built on first use, so registering during static initialisation works whatever the order of the
// source files.
ClassTable& Classes() {
    static ClassTable table;
    return table;
}

// Returns a copy, empty when the class is unknown. A maker may thus register or create other
// classes without deadlocking on the table.
platform::ComClassMaker MakerOf(const CLSID& clsid) {
    ClassTable& table = Classes();
    std::lock_guard guard(table.lock);
    const auto found = table.makers.find(clsid);
    return found == table.makers.end() ? platform::ComClassMaker() : found->second;
}

class ClassFactory : public platform::SingleInterfaceObject<IClassFactory, IID_IClassFactory> {
public:
    explicit ClassFactory(platform::ComClassMaker maker) : maker_(std::move(maker)) {}

    HRESULT CreateInstance(IUnknown* outer, REFGUID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return maker_(iid, object);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    platform::ComClassMaker maker_;
};

} // namespace

namespace platform {

void RegisterComClass(const CLSID& clsid, ComClassMaker maker) {
    ClassTable& table = Classes();
    std::lock_guard guard(table.lock);
    // An empty maker removes the class; removing an unknown one does nothing.
    if (maker)
        table.makers[clsid] = std::move(maker);
    else
        table.makers.erase(clsid);
}

} // namespace platform

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD, REFGUID iid,
                         void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    const platform::ComClassMaker maker = MakerOf(clsid);
    if (!maker)
        return REGDB_E_CLASSNOTREG;
    return maker(iid, object);
}

HRESULT CoGetClassObject(const CLSID& clsid, DWORD, void*, REFGUID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Checked before the lookup, so an unsupported interface gives E_NOINTERFACE even for an
    // unregistered class.
    if (iid != IID_IClassFactory && iid != IID_IUnknown)
        return E_NOINTERFACE;
    // The factory keeps this copy, so later changes to the table do not affect it.
    platform::ComClassMaker maker = MakerOf(clsid);
    if (!maker)
        return REGDB_E_CLASSNOTREG;
    *object = static_cast<IClassFactory*>(new ClassFactory(std::move(maker)));
    return S_OK;
}
