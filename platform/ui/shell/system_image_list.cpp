/*
 * Keeps two image lists of the file icons, one of 16 pixels and one of 32, in a static array
 * behind a mutex. Each request makes its list when there is none, then fills it again when the
 * resource folder or the image count differs from what is expected. Refilling happens in place, so
 * views already holding the handle stay valid.
 */
#include "platform/ui/shell/system_image_list.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/shell/file_info.h"

#include <filesystem>
#include <mutex>

namespace {

constexpr int SmallSystemIconSize = 16;
constexpr int LargeSystemIconSize = 32;

struct SystemList {
    HIMAGELIST list = nullptr;
    // The resource folder the icons came from: pointed elsewhere (as tests
    // do), the list takes the icons found there, under the same handle.
    std::filesystem::path folder;
};

// A fully transparent image that keeps an icon's place.
void AddEmptyImage(HIMAGELIST list, int size) {
    HBITMAP blank = CreateBitmap(size, size, 1, 32, nullptr);
    ImageList_AddMasked(list, blank, RGB(0, 0, 0));
    DeleteObject(blank);
}

void FillWithFileIcons(HIMAGELIST list, int size) {
    ImageList_Remove(list, -1);
    for (int index = 0; index < platform::FileIconCount; ++index) {
        const auto id = static_cast<WORD>(platform::FileIconResource(index));
        auto icon = static_cast<HICON>(
            LoadImageW(nullptr, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
        // ImageList_AddIcon answers -1 when it fails. The blank then takes the place: if icon 4
        // cannot be loaded, icon 5 still lands at index 5.
        if (icon == nullptr || ImageList_AddIcon(list, icon) != index)
            AddEmptyImage(list, size);
        // The list keeps its own copy of the picture, so the loaded icon must be destroyed here.
        if (icon != nullptr)
            DestroyIcon(icon);
    }
}

} // namespace

namespace platform {

HIMAGELIST SystemImageList(bool small) {
    static std::mutex lock;
    static SystemList lists[2];
    // Held until the return, so no second caller gets a list that is still being filled.
    std::lock_guard guard(lock);
    SystemList& entry = lists[small ? 0 : 1];
    const int size = small ? SmallSystemIconSize : LargeSystemIconSize;
    int width = 0;
    int height = 0;
    if (entry.list == nullptr || !ImageList_GetIconSize(entry.list, &width, &height)) {
        entry.list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, FileIconCount, 0);
        entry.folder.clear();
    }
    const std::filesystem::path folder = ResourceFolder();
    // A list just created holds no images, so the count alone is enough to get it filled.
    if (entry.folder != folder || ImageList_GetImageCount(entry.list) != FileIconCount) {
        FillWithFileIcons(entry.list, size);
        entry.folder = folder;
    }
    return entry.list;
}

} // namespace platform
