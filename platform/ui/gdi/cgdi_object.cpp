#include "platform/ui/gdi/cgdi_object.h"

#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/system_metrics.h"

#include <map>
#include <memory>
#include <typeindex>
#include <utility>

namespace {

// Temporary wrappers are the thread's; they are detached before they go, so
// they never delete what they wrap.
struct TemporaryGdiObjects {
    std::map<std::pair<HGDIOBJ, std::type_index>, std::unique_ptr<CGdiObject>> wrappers;

    ~TemporaryGdiObjects() { Clear(); }

    void Clear() {
        for (auto& [key, wrapper] : wrappers)
            wrapper->Detach();
        wrappers.clear();
    }
};

TemporaryGdiObjects& TemporaryObjects() {
    thread_local TemporaryGdiObjects objects;
    return objects;
}

template <typename Wrapper>
Wrapper* TemporaryWrapper(HGDIOBJ handle) {
    if (!handle)
        return nullptr;
    auto& slot = TemporaryObjects().wrappers[{handle, std::type_index(typeid(Wrapper))}];
    if (!slot) {
        auto wrapper = std::make_unique<Wrapper>();
        wrapper->m_hObject = handle;
        slot = std::move(wrapper);
    }
    return static_cast<Wrapper*>(slot.get());
}

HGDIOBJ AsObject(const void* handle) { return reinterpret_cast<HGDIOBJ>(const_cast<void*>(handle)); }

// Rounded, as MulDiv rounds.
int ScaledPoints(int tenthsOfPoint, int dotsPerInch) {
    const long long product = static_cast<long long>(tenthsOfPoint) * dotsPerInch;
    return static_cast<int>((product + (product >= 0 ? 360 : -360)) / 720);
}

} // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (!object)
        return FALSE;
    m_hObject = object;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject)
        return FALSE;
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int size, LPVOID buffer) const {
    return ::GetObjectW(m_hObject, size, buffer);
}

BOOL CGdiObject::CreateStockObject(int which) { return Attach(::GetStockObject(which)); }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) { return TemporaryWrapper<CGdiObject>(object); }

void CGdiObject::DeleteTempMap() { TemporaryObjects().Clear(); }

BOOL CGdiObject::AttachCreated(HGDIOBJ object) {
    DeleteObject();
    return Attach(object);
}

BOOL CPen::CreatePen(int style, int width, COLORREF color) {
    return AttachCreated(AsObject(::CreatePen(style, width, color)));
}

BOOL CPen::CreatePenIndirect(const LOGPEN* pen) {
    return AttachCreated(AsObject(::CreatePenIndirect(pen)));
}

CPen* CPen::FromHandle(HPEN pen) { return TemporaryWrapper<CPen>(AsObject(pen)); }

BOOL CBrush::CreateSolidBrush(COLORREF color) {
    return AttachCreated(AsObject(::CreateSolidBrush(color)));
}

BOOL CBrush::CreateSysColorBrush(int index) {
    return AttachCreated(AsObject(::GetSysColorBrush(index)));
}

CBrush* CBrush::FromHandle(HBRUSH brush) { return TemporaryWrapper<CBrush>(AsObject(brush)); }

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) {
    return AttachCreated(AsObject(::CreateFontIndirectW(font)));
}

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR faceName, CDC* dc) {
    LOGFONTW font{};
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfHeight = pointSize;
    if (faceName) {
        const std::u16string_view face(faceName);
        face.copy(font.lfFaceName, LF_FACESIZE - 1);
    }
    return CreatePointFontIndirect(&font, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* font, CDC* dc) {
    if (!font)
        return FALSE;
    const int dotsPerInch =
        dc && dc->GetSafeHdc() ? dc->GetDeviceCaps(LOGPIXELSY) : platform::DotsPerInch();
    LOGFONTW scaled = *font;
    const int height = ScaledPoints(font->lfHeight, dotsPerInch);
    scaled.lfHeight = height < 0 ? height : -height;
    return CreateFontIndirect(&scaled);
}

int CFont::GetLogFont(LOGFONTW* font) const {
    return GetObject(static_cast<int>(sizeof(LOGFONTW)), font);
}

CFont* CFont::FromHandle(HFONT font) { return TemporaryWrapper<CFont>(AsObject(font)); }

BOOL CBitmap::CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                           const void* bits) {
    return AttachCreated(AsObject(::CreateBitmap(width, height, planes, bitsPerPixel, bits)));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
    if (!dc)
        return FALSE;
    return AttachCreated(AsObject(::CreateCompatibleBitmap(dc->GetSafeHdc(), width, height)));
}

int CBitmap::GetBitmap(BITMAP* bitmap) const {
    return GetObject(static_cast<int>(sizeof(BITMAP)), bitmap);
}

CBitmap* CBitmap::FromHandle(HBITMAP bitmap) {
    return TemporaryWrapper<CBitmap>(AsObject(bitmap));
}

BOOL CRgn::CreateRectRgn(int left, int top, int right, int bottom) {
    return AttachCreated(AsObject(::CreateRectRgn(left, top, right, bottom)));
}

BOOL CRgn::CreateRectRgnIndirect(LPCRECT rect) {
    return AttachCreated(AsObject(::CreateRectRgnIndirect(rect)));
}

int CRgn::CombineRgn(const CRgn* first, const CRgn* second, int mode) {
    return ::CombineRgn(*this, first ? static_cast<HRGN>(*first) : nullptr,
                        second ? static_cast<HRGN>(*second) : nullptr, mode);
}

BOOL CRgn::PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }

int CRgn::GetRgnBox(LPRECT box) const { return ::GetRgnBox(*this, box); }

CRgn* CRgn::FromHandle(HRGN region) { return TemporaryWrapper<CRgn>(AsObject(region)); }
