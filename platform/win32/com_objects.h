#pragma once

// The component-object shapes the stand-ins hand out: IUnknown with a
// reference count, class factories, byte streams, and the creation calls,
// which find a class through the table the stand-ins register their classes
// in. Nothing is registered here.

#include "platform/win32/com.h"

#include <functional>

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001D);

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                     {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000,
                                          {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000000C-0000-0000-C000-000000000046}
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000,
                                    {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFGUID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFGUID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

class IStream : public IUnknown {
public:
    virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
    virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
    // Makes what was written lasting; S_OK when it is.
    virtual HRESULT Commit(DWORD flags) = 0;
    // Moves the position (origin 0 start, 1 current, 2 end); streams that
    // cannot seek keep this answer.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
        (void)move;
        (void)origin;
        (void)newPosition;
        return E_NOTIMPL;
    }
};

namespace platform {

// Makes a new object of a class; the answer of CoCreateInstance and of the
// class factory's CreateInstance.
using ComClassMaker = std::function<HRESULT(REFGUID iid, void** object)>;

// Registers (or with an empty maker removes) a class for this process.
void RegisterComClass(const CLSID& clsid, ComClassMaker maker);

// One reference count for the stand-ins' objects: Release deletes at zero.
class ComReferenceCount {
public:
    ULONG Add() { return ++count_; }
    ULONG Drop() { return --count_; }

private:
    ULONG count_ = 1;
};

// An object with one interface besides IUnknown, deleted by its last Release.
template <typename Interface, const IID& OwnIid>
class SingleInterfaceObject : public Interface {
public:
    HRESULT QueryInterface(REFGUID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != OwnIid)
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return references_.Add(); }
    ULONG Release() override {
        const ULONG left = references_.Drop();
        if (left == 0)
            delete this;
        return left;
    }

private:
    ComReferenceCount references_;
};

} // namespace platform

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, REFGUID iid,
                         void** object);
// The class factory of a registered class (IID_IClassFactory only).
HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void* server, REFGUID iid,
                         void** object);
