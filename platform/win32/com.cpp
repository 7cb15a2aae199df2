/*
 * Keeps a count and a mode for each thread, which initialisation raises and CoUninitialize lowers,
 * and builds GUIDs from kernel random bytes. The state is thread-local, so it needs no lock, and
 * one thread's calls never affect another's.
 */
#include "platform/win32/com.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

struct ComThreadState {
    unsigned count = 0;
    bool multithreaded = false;
};

thread_local ComThreadState comState;

bool FillRandom(void* data, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t got = getrandom(bytes, size, 0);
        // May be interrupted or give fewer bytes than asked, hence the loop.
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    // Only the apartment bit decides; other flags are ignored.
    const bool multithreaded = (coInit & COINIT_APARTMENTTHREADED) == 0;
    if (comState.count > 0 && comState.multithreaded != multithreaded)
        return RPC_E_CHANGED_MODE;
    // Changes the mode only when the count is 0, so a thread may choose anew after balancing its
    // calls.
    comState.multithreaded = multithreaded;
    return comState.count++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (comState.count > 0)
        --comState.count;
}

bool operator==(const GUID& a, const GUID& b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

HRESULT CoCreateGuid(GUID* guid) {
    if (guid == nullptr)
        return E_INVALIDARG;
    GUID fresh{};
    if (!FillRandom(&fresh.Data1, sizeof fresh.Data1) ||
        !FillRandom(&fresh.Data2, sizeof fresh.Data2) ||
        !FillRandom(&fresh.Data3, sizeof fresh.Data3) ||
        !FillRandom(fresh.Data4, sizeof fresh.Data4)) {
        return E_FAIL;
    }
    // The top four bits hold version 4: 0xABCD becomes 0x4BCD.
    fresh.Data3 = static_cast<WORD>((fresh.Data3 & 0x0FFF) | 0x4000);
    // The top two bits become 10, the standard variant: 0xFF becomes 0xBF.
    fresh.Data4[0] = static_cast<BYTE>((fresh.Data4[0] & 0x3F) | 0x80);
    *guid = fresh;
    return S_OK;
}

LPVOID CoTaskMemAlloc(SIZE_T size) {
    // A zero size still yields a distinct block, as malloc(0) may return null.
    return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}

namespace platform {

bool IsComInitializedOnThisThread() {
    return comState.count > 0;
}

} // namespace platform
