/*
 * Wraps the ImageList_ functions in an object that knows whether it must destroy its list. The
 * handle tells whether a list is held, and owned_ whether the object destroys it: Create and Adopt
 * set the flag, Attach clears it, and Detach hands the list over and clears both. Add, Draw and
 * the queries answer a failure or empty value while no list is held. FromHandle serves handles
 * without an object of their own through per-thread wrappers that own nothing.
 */
#include "platform/ui/mfc/cimage_list.h"

#include "platform/ui/gdi/cbitmap.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/image_list_drag.h"
#include "platform/ui/mfc/cwnd.h"

#include <map>
#include <memory>
#include <utility>

namespace {

// One wrapper for each handle and thread. They are attached, not owning, so clearing the map
// leaves the lists alive but ends every pointer FromHandle gave out on this thread.
thread_local std::map<HIMAGELIST, std::unique_ptr<CImageList>> temporaryLists;

HBITMAP HandleOf(CBitmap* bitmap) {
    return bitmap != nullptr ? static_cast<HBITMAP>(bitmap->GetSafeHandle()) : nullptr;
}

} // namespace

CImageList::~CImageList() {
    DeleteImageList();
}

CImageList* CImageList::FromHandle(HIMAGELIST list) {
    if (list == nullptr)
        return nullptr;
    // For a new handle, operator[] adds an empty slot that the next lines fill; asking again for
    // the same handle gives the same wrapper.
    auto& temporary = temporaryLists[list];
    if (temporary == nullptr) {
        temporary = std::make_unique<CImageList>();
        temporary->Attach(list);
    }
    return temporary.get();
}

void CImageList::DeleteTempMap() {
    temporaryLists.clear();
}

BOOL CImageList::Create(int width, int height, UINT flags, int initial, int grow) {
    // A second Create is refused, since overwriting the handle would lose the list already held.
    if (IsCreated())
        return FALSE;
    m_hImageList = ImageList_Create(width, height, flags, initial, grow);
    owned_ = m_hImageList != nullptr;
    return owned_ ? TRUE : FALSE;
}

BOOL CImageList::DeleteImageList() {
    if (!IsCreated())
        return FALSE;
    // Both members are reset before the list is destroyed, so a repeated call, such as the
    // destructor's, finds nothing to do. An attached list is only let go, and the answer is still
    // TRUE.
    HIMAGELIST list = std::exchange(m_hImageList, nullptr);
    if (std::exchange(owned_, false))
        ImageList_Destroy(list);
    return TRUE;
}

BOOL CImageList::Attach(HIMAGELIST list) {
    if (IsCreated() || list == nullptr)
        return FALSE;
    m_hImageList = list;
    owned_ = false;
    return TRUE;
}

BOOL CImageList::Adopt(HIMAGELIST list) {
    if (!Attach(list))
        return FALSE;
    // Must follow Attach, which clears the flag. When Attach refuses, the list stays the caller's
    // to destroy.
    owned_ = true;
    return TRUE;
}

BOOL CImageList::BeginDrag(int image, POINT hotSpot) {
    return ImageList_BeginDrag(m_hImageList, image, hotSpot.x, hotSpot.y);
}

BOOL CImageList::DragEnter(CWnd* lock, POINT point) {
    // This and the other static drag calls pass no list: they act on the drag that BeginDrag
    // started, whichever object started it.
    return ImageList_DragEnter(lock != nullptr ? lock->m_hWnd : nullptr, point.x, point.y);
}

BOOL CImageList::DragMove(POINT point) {
    return ImageList_DragMove(point.x, point.y);
}

BOOL CImageList::DragLeave(CWnd* lock) {
    return ImageList_DragLeave(lock != nullptr ? lock->m_hWnd : nullptr);
}

BOOL CImageList::DragShowNolock(BOOL show) {
    return ImageList_DragShowNolock(show);
}

void CImageList::EndDrag() {
    ImageList_EndDrag();
}

HIMAGELIST CImageList::Detach() {
    // A list this object owned becomes the caller's to destroy.
    owned_ = false;
    return std::exchange(m_hImageList, nullptr);
}

int CImageList::Add(CBitmap* bitmap, COLORREF maskColour) {
    if (!IsCreated() || bitmap == nullptr)
        return -1;
    return ImageList_AddMasked(m_hImageList, HandleOf(bitmap), maskColour);
}

int CImageList::Add(CBitmap* bitmap, CBitmap* mask) {
    if (!IsCreated() || bitmap == nullptr)
        return -1;
    // Only the bitmap is required; a missing mask goes on as a null handle.
    return ImageList_Add(m_hImageList, HandleOf(bitmap), HandleOf(mask));
}

int CImageList::Add(HICON icon) {
    return IsCreated() ? ImageList_AddIcon(m_hImageList, icon) : -1;
}

int CImageList::Replace(int index, HICON icon) {
    return IsCreated() ? ImageList_ReplaceIcon(m_hImageList, index, icon) : -1;
}

BOOL CImageList::Remove(int index) {
    return IsCreated() ? ImageList_Remove(m_hImageList, index) : FALSE;
}

int CImageList::GetImageCount() const {
    return IsCreated() ? ImageList_GetImageCount(m_hImageList) : 0;
}

SIZE CImageList::GetImageSize() const {
    // The zeros are the answer when there is no list.
    int width = 0;
    int height = 0;
    if (IsCreated())
        ImageList_GetIconSize(m_hImageList, &width, &height);
    return SIZE{width, height};
}

COLORREF CImageList::SetBkColor(COLORREF colour) {
    return IsCreated() ? ImageList_SetBkColor(m_hImageList, colour) : CLR_NONE;
}

COLORREF CImageList::GetBkColor() const {
    // CLR_NONE is also what a list without a background colour answers, so it does not by itself
    // mean that no list is held.
    return IsCreated() ? ImageList_GetBkColor(m_hImageList) : CLR_NONE;
}

HICON CImageList::ExtractIcon(int index) {
    return IsCreated() ? ImageList_GetIcon(m_hImageList, index, ILD_NORMAL) : nullptr;
}

BOOL CImageList::Draw(CDC* dc, int index, POINT point, UINT style) {
    // An image the list does not hold is refused before the DC is touched.
    if (dc == nullptr || !IsCreated() || index < 0 || index >= GetImageCount())
        return FALSE;
    return ImageList_Draw(m_hImageList, index, dc->GetSafeHdc(), point.x, point.y, style);
}
