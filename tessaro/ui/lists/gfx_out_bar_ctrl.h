#pragma once

// The main window's navigation bar: a vertical stack of folder buttons with
// the selected folder's items (an icon over a word-wrapped caption) between
// the buttons above and below it. It tells its owner with WM_USER+4: code 5
// when a folder is selected, 6 when a folder button's press ends, 1 when an
// item is pressed and released over the same item. Drawn with the skin's
// "SkinOutlookBar" object when the skin has one, else in a flat look.

#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/cwnd.h"

#include <memory>
#include <string>
#include <vector>

class CImageList;
class CDC;

inline constexpr UINT WM_OUTBAR_NOTIFY = 0x0404; // WM_USER + 4
inline constexpr int OutbarItemClicked = 1;
inline constexpr int OutbarItemDragged = 4;
inline constexpr int OutbarFolderSelected = 5;
inline constexpr int OutbarFolderReleased = 6;
// The main window's id of the bar.
inline constexpr UINT OutbarControlId = 32998;

inline constexpr DWORD OutbarSmallIcons = 0x1;
inline constexpr DWORD OutbarDragItems = 0x80;
inline constexpr DWORD OutbarAnimateFolders = 0x100;
inline constexpr DWORD OutbarSelectHighlight = 0x200;

inline constexpr UINT_PTR OutbarHoverTimer = 1;
inline constexpr UINT_PTR OutbarScrollTimer = 2;
inline constexpr UINT OutbarHoverMilliseconds = 100;
inline constexpr UINT OutbarScrollMilliseconds = 300;

class CGfxOutBarCtrl : public CWnd {
public:
    class CBarItem {
    public:
        CBarItem(const std::u16string& text, int image, DWORD value);
        virtual ~CBarItem();
        int iImageIndex;
        std::u16string cItem;
        DWORD dwData;
    };
    class CBarFolder {
    public:
        CBarFolder(const std::u16string& name, DWORD value);
        virtual ~CBarFolder();
        std::u16string cName;
        DWORD dwData;
        CImageList* pLargeImageList = nullptr;
        CImageList* pSmallImageList = nullptr;
        std::vector<std::unique_ptr<CBarItem>> arItems;
        CWnd* pChild = nullptr;
    };

    enum HitKind { HitNone, HitUpArrow, HitDownArrow, HitFolder, HitItem };
    struct Hit {
        HitKind kind = HitNone;
        int index = -1;
    };

    CGfxOutBarCtrl();
    ~CGfxOutBarCtrl() override;

    BOOL CreateBar(DWORD style, const RECT& rect, CWnd* parent, UINT id, DWORD flags);
    CImageList* AttachImageList(CImageList* list, int kind);
    void AttachHoverImageList(CImageList* list);
    void AttachFolderIconList(CImageList* list);
    void ClearFolders();
    int AppendFolder(const std::u16string& name, DWORD value);
    int InsertFolderItem(int folder, int index, const std::u16string& text, int image, DWORD value);
    void SelectFolder(int index);
    int SelectedFolder() const { return iSelFolder; }
    int FolderCount() const { return static_cast<int>(arFolder.size()); }
    int ItemCount() const;
    void ChangeItemText(int index, const std::u16string& text);
    void ChangeItemImage(int index, int image);
    DWORD ItemValue(int index) const;
    void ChangeItemValue(int index, DWORD value);
    void DeleteItem(int index);
    // The folder's name and its items' captions (for the owner's tests and tables).
    const CBarFolder* Folder(int index) const;

    // Geometry (client coordinates).
    bool GetFolderRect(int index, RECT& rect) const;
    // Where a folder button's caption goes: right of its icon, when the bar has folder icons.
    RECT FolderCaptionRect(const RECT& folderBox) const;
    RECT GetInsideRect() const;
    bool GetItemRect(int index, RECT& rect) const;
    RECT GetHitRect(int index) const;
    Hit HitTestEx(POINT point) const;
    void GetVisibleRange(int& first, int& last) const;
    RECT UpArrowRect() const { return rcUpArrow; }
    RECT DownArrowRect() const { return rcDownArrow; }
    bool UpArrowVisible() const { return bUpArrow; }
    bool DownArrowVisible() const { return bDownArrow; }
    int FirstItem() const { return iFirstItem; }
    int HoveredFolder() const { return iLastFolderHighlighted; }
    int HoveredItem() const { return iLastItemHighlighted; }
    bool HasSkinObject() const { return cSkin != nullptr; }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Settings the main window writes directly.
    COLORREF crBackGroundColor;
    COLORREF crFolderLineColor;
    COLORREF crFrameColor;
    COLORREF crTextColor;
    COLORREF cr3dFace;
    COLORREF crLightBorder;
    COLORREF crHilightBorder;
    COLORREF crShadowBorder;
    COLORREF crDkShadowBorder;
    int iFolderHeight = 22;
    int sizeSmallCaptionOffset = 4;
    int sizeLargeCaptionOffset = 3;
    int xSmallIconLabelOffset = 4;
    int ySmallIconSpacing = 10;
    int yLargeIconSpacing = 8;
    int xLeftMargin = 5;
    int yTopMargin = 5;
    int iAnimationTickCount = 10;
    HCURSOR hHandCursor = nullptr;

private:
    void OnPaint();
    void OnMouseMove(POINT point);
    void OnLButtonDown(POINT point);
    void OnTimer(UINT_PTR id);
    void OnSize();
    void OnSkinChange();
    BOOL OnSetCursor();

    void PaintAll(HDC dc);
    void DrawFolder(HDC dc, int index, RECT rect, bool selected);
    void PaintItems(HDC dc, int folder, RECT rect);
    void DrawItem(HDC dc, int folder, RECT rect, int index, bool hover);
    // An item's hover or press mark: its box and a few rows below it.
    static RECT HoverRect(const RECT& box) { return RECT{box.left, box.top, box.right, box.bottom + 3}; }
    SIZE GetItemSize(int folder, int index) const;
    SIZE GetIconSize(int folder, int index) const;
    CImageList* ListFor(int folder) const;
    void HighlightFolder(int index);
    void HighlightItem(int index, bool pressed);
    void DrawFrame(HDC dc);
    void DrawArrows(HDC dc);
    bool TrackFolder(int index);
    void TrackItem(int index);
    void TrackArrow(bool down);
    bool ScrollStep(bool down);
    void AnimateFolderScroll(int from, int to);
    void Notify(int code, LPARAM argument);
    bool FocusInsideChild() const;

    std::vector<std::unique_ptr<CBarFolder>> arFolder;
    int iSelFolder = 1;
    int iFirstItem = 0;
    DWORD dwFlags = 0x3FC;
    HFONT cFont = nullptr;
    HSKINOBJECT cSkin = nullptr;
    COLORREF cSkinCaption = 0;
    COLORREF cSkinSelectedCaption = 0;
    CImageList* pLargeImageList = nullptr;
    CImageList* pSmallImageList = nullptr;
    CImageList* pHoverImageList = nullptr;
    CImageList* pFolderIconList = nullptr;
    int iHoverIconSize = 0;
    bool bUpArrow = false;
    bool bDownArrow = false;
    bool bUpPressed = false;
    bool bDownPressed = false;
    RECT rcUpArrow{};
    RECT rcDownArrow{};
    int iLastFolderHighlighted = -1;
    int iLastItemHighlighted = -1;
    bool bPressedHighlight = false;
    int iLastSel = -1;
    // Counts changes of the folders and items: a press clicks only the item it pressed.
    unsigned cItemsChanged = 0;
    bool bLooping = false;
    POINT lastPoint{};
};
