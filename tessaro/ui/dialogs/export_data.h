#pragma once

// The export and folder-choice dialog (template 303): the folder tree of the
// open profile's store. In export mode the user checks folders and their items
// are copied back to the PC through the controller (mail-client data into a mail
// client asked with the mail-client choice, files into a folder); the checks
// change only a working copy of the profile's folder selection. In folder-choice
// mode the user picks one synchronised folder and the caller reads its id and name.

#include "platform/ui/mfc/cimage_list.h"
#include "platform/ui/mfc/standard_controls.h"
#include "tessaro/ui/framework/button_tolvane.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <map>
#include <memory>
#include <string>

namespace tvnSync {
class CCacheSyncOption;
}
namespace tvnItem {
class CFolder;
}

inline constexpr int ExportTemplate = 303;
inline constexpr int ExportTree = 1219;
inline constexpr int ExportGroup = 1221;
inline constexpr int ExportDestinationLabel = 1271;
inline constexpr int ExportCopyIn = 3;
inline constexpr int ExportPersonalData = 55663311;
inline constexpr int ExportDocumentFiles = 55663312;
inline constexpr int ExportFavourites = 55663313;
inline constexpr int ExportModeExport = 0;
inline constexpr int ExportModeFolderChoice = 1;

class CExportData : public CDialogFather {
public:
    CExportData(int exportKind, int mode, CWnd* parent);
    ~CExportData() override;

    BOOL OnInitDialog() override;
    void Update(Observable* source, INotification* notification) override;

    const std::u16string& GetChosenFolderId() const { return cChosenId; }
    const std::u16string& GetChosenFolderName() const { return cChosenName; }
    const std::u16string& GetDestination() const { return cDestination; }
    // The folder selection the tree shows and edits (null before the dialog opens).
    const tvnSync::CCacheSyncOption* WorkingOptions() const { return cWorking.get(); }
    // The item kinds of an export kind (0 for favourites when choosing: no tree).
    static int ItemKindsOf(int exportKind, int mode);

protected:
    void OnOK() override;
    void OnCancel() override;
    void OnClickTree(NMHDR* header, LRESULT* result);
    void OnKeyDownTree(NMHDR* header, LRESULT* result);
    void OnButtonCopyIn();

    DECLARE_MESSAGE_MAP()

private:
    void BuildTree(int kinds);
    void ShowDestination();
    void SetFolderCheck(HTREEITEM item, bool checked);
    void CheckSubFolders(HTREEITEM item, bool checked);
    void OkExport();
    void OkFolderChoice();

    int cRunning = 0;
    std::u16string cChosenId;
    std::u16string cChosenName;
    CTreeCtrl cTree;
    CImageList cImages;
    int cExportKind;
    int cMode;
    std::u16string cDestination;
    std::unique_ptr<tvnSync::CCacheSyncOption> cWorking;
    // The store's folders by tree item.
    std::map<HTREEITEM, std::unique_ptr<tvnItem::CFolder>> cFolders;
    CButtonTolvaneStandart cOk;
    CButtonTolvaneStandart cCancel;
    CButtonTolvaneStandart cCopyIn;
};
