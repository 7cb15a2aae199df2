// The pictures beside the main window's menu commands: indexes into its
// 16-pixel image list.

#include "tessaro/ui/main_window/menu_manager.h"

#include "platform/ui/kits/menu_images.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/mfc/cwnd.h"
#include "tessaro/ui/framework/tolvane_skin.h"

namespace {

// Several commands may share one picture, as 14 is used three times. The order matters at the end:
// ShowButtonMenu passes on all pairs but the last, so new ones belong before 32851.
constexpr MenuImagePair MainTable[] = {
    {32799, 13}, {32785, 15}, {32818, 18}, {32816, 14}, {32817, 19}, {32804, 20}, {32781, 14},
    {32815, 19}, {32843, 52}, {57670, 50}, {32837, 45}, {32838, 14}, {32839, 18}, {32840, 19},
    {32844, 53}, {32821, 54}, {32851, 29},
};
constexpr MenuImagePair FolderTable[] = {{65535, 24}, {32823, 21}, {32829, 22}, {32825, 23}};

} // namespace

// Whatever count held before is overwritten. The table is static, so the pointer stays valid after
// the call.
const MenuImagePair* MainMenuImages(int& count) {
    count = static_cast<int>(std::size(MainTable));
    return MainTable;
}

const MenuImagePair* FolderMenuImages(int& count) {
    count = static_cast<int>(std::size(FolderTable));
    return FolderTable;
}

// The skin needs a window to attach the pictures to; without one the plain menu images are used
// even when skinned. Missing images become a null list.
void CMenuTolvane::SetMenuImages(CWnd* window, CImageList* images, const MenuImagePair* table, int count,
                                 bool skinned) {
    const HIMAGELIST list = images != nullptr ? static_cast<HIMAGELIST>(*images) : nullptr;
    if (skinned && window != nullptr) {
        SkinSetMenuImages(window->GetSafeHwnd(), table, count, list);
        return;
    }
    CMenuImages::SetImages(table, count, list);
}

void CMenuTolvane::TrackSubMenuWithImages(CWnd* owner, int x, int y, CImageList* images, const MenuImagePair* table,
                                          int count, bool skinned, int position) {
    CMenu* drop = GetSubMenu(position);
    if (drop == nullptr)
        return;
    const HIMAGELIST list = images != nullptr ? static_cast<HIMAGELIST>(*images) : nullptr;
    if (skinned && owner != nullptr) {
        SkinTrackPopupMenuWithImages(drop->GetSafeHmenu(), x, y, owner->GetSafeHwnd(), table, count, list);
        return;
    }
    // The pictures are set first, because tracking the menu returns only after it has closed.
    CMenuImages::SetImages(table, count, list);
    drop->TrackPopupMenu(TPM_LEFTBUTTON, x, y, owner);
}

void CMenuManager::AttachMenuImages(CWnd* window) {
    if (cMainMenu == nullptr)
        return;
    // Unlike ShowButtonMenu, this hands over the full table of 17 pairs.
    int count = 0;
    const MenuImagePair* table = MainMenuImages(count);
    cMainMenu->SetMenuImages(window, cImages, table, count, GetTolvaneSkin().IsSkinned());
}
