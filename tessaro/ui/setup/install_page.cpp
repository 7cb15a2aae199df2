/*
 * Lists the PC's drives and, when the wizard moves on, copies the running program to the root of
 * the chosen removable drive. OnActivate and OnRefresh rebuild the rows together with cPaths, the
 * map from a row's item data to its drive root, and CloseOnNext reads the choice back through it.
 * The new place is told to the application and the service controller only after the copy has
 * succeeded. A double click doesn't copy anything itself; it notifies the controller's observers.
 */
#include "tessaro/ui/setup/install_page.h"

#include "platform/places/places.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/program_copy.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/drive_detection.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/ui/setup/setup_controller.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr int kDriveList = 1223;
constexpr int kRefresh = 1227;

// A non-zero detection code comes back as ok = false. Sorting by letter gives the rows a fixed
// order whatever order the detection delivers.
std::vector<DriveInfo> SortedDrives(bool& ok) {
    std::vector<DriveInfo> drives;
    ok = GetLetterDecrytedList(drives) == 0;
    std::sort(drives.begin(), drives.end(), [](const DriveInfo& a, const DriveInfo& b) { return a.letter < b.letter; });
    return drives;
}

// 0 means that there is no text for the type; OnRefresh then leaves the type column empty.
int TypeTextId(DWORD type) {
    switch (type) {
    case 2: return 1397;
    case 3: return 896;
    case 4: return 1296;
    case 5: return 22;
    case 6: return 1395;
    default: return 0;
    }
}

} // namespace

void CInstallController::Next() {
    // The notification lives on the stack, so observers may use the pointer during the call but
    // must not keep it.
    CInstallNotification next(1);
    SetChanged();
    NotifyObservers(&next);
}

BEGIN_MESSAGE_MAP(CDialogInstall, CDialogFather)
    ON_BN_CLICKED(kRefresh, &CDialogInstall::OnRefresh)
    ON_NOTIFY(NM_DBLCLK, kDriveList, &CDialogInstall::OnDoubleClick)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CDialogInstall::CDialogInstall(CWnd* parent) : CDialogFather(IDD, parent) {}

// Columns and rows are left to OnActivate, so the list is empty until the page is activated.
BOOL CDialogInstall::OnInitDialog() {
    CDialogFather::OnInitDialog();
    cDrives.SubclassDlgItem(kDriveList, this);
    cDrives.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    OnLanguageChanged();
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    RemoveDlgItemSkin(kDriveList);
    return TRUE;
}

// Both base classes have an Update of their own, and this override has to pass the notification to
// each.
void CDialogInstall::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    IInstallDialog::Update(source, notification);
}

void CDialogInstall::OnLanguageChanged() {
    // The language may change before the window exists; there are no controls to fill then.
    if (GetSafeHwnd() == nullptr)
        return;
    ModifyChildrenAlignement(false);
    ApplyFontRecursive(this, false);
    SetDlgItemText(kRefresh, MessageText(20));
    SetDlgItemText(1224, MessageText(868));
}

void CDialogInstall::InsertColumns() {
    // Deleting column 0 moves the others down, so the loop ends when none is left. Without it a
    // second activation would double the columns.
    while (cDrives.DeleteColumn(0)) {
    }
    cDrives.InsertColumn(0, reinterpret_cast<LPCWSTR>(MessageText(311).c_str()), LVCFMT_LEFT, 200);
    cDrives.InsertColumn(1, reinterpret_cast<LPCWSTR>(MessageText(594).c_str()), LVCFMT_LEFT, 130);
    cDrives.InsertColumn(2, reinterpret_cast<LPCWSTR>(MessageText(593).c_str()), LVCFMT_LEFT, 229);
}

// The columns are made again at each activation, which picks up the current language, and they
// must exist before OnRefresh writes into columns 1 and 2.
void CDialogInstall::OnActivate() {
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    InsertColumns();
    OnRefresh();
}

void CDialogInstall::OnRefresh() {
    // Emptied with the rows, so after a failed detection no path of an earlier list remains.
    cPaths.clear();
    cDrives.DeleteAllItems();
    bool ok = false;
    const std::vector<DriveInfo> drives = SortedDrives(ok);
    if (!ok) {
        ShowMessage(u"Could not detect drives", u"", 0, 0, 0);
        return;
    }
    int row = 0;
    for (const DriveInfo& drive : drives) {
        const int textId = TypeTextId(drive.driveType);
        const std::u16string type = textId ? MessageText(textId) : std::u16string();
        // A drive without a product name is called by its type: letter E then reads as the type's
        // text followed by " (E:)", and its path is "E:\".
        const std::u16string device = drive.product.empty() ? type : drive.product;
        const std::u16string name = device + u" (" + std::u16string(1, static_cast<char16_t>(drive.letter)) + u":)";
        const std::u16string description = drive.volumeName;
        cDrives.InsertItem(row, reinterpret_cast<LPCWSTR>(name.c_str()));
        cDrives.SetItemText(row, 1, reinterpret_cast<LPCWSTR>(type.c_str()));
        cDrives.SetItemText(row, 2, reinterpret_cast<LPCWSTR>(description.c_str()));
        cDrives.SetItemData(row, static_cast<DWORD_PTR>(row));
        cPaths[row] = std::u16string(1, static_cast<char16_t>(drive.letter)) + u":\\";
        ++row;
    }
}

// Answers 0 when the program was copied and registered. Other answers mean that the step was not
// done; 1 is shared by a wrong selection, a drive that isn't removable and missing program
// details.
int CDialogInstall::CloseOnNext() {
    const UINT selected = cDrives.GetSelectedCount();
    if (selected == 0) {
        ShowMessage(MessageText(1412), u"", 0, 0, 0);
        return 1;
    }
    if (selected > 1) {
        ShowMessage(MessageText(1414), u"", 0, 0, 0);
        return 1;
    }
    const int row = cDrives.GetNextItem(-1, LVNI_SELECTED);
    // The path is found through the item data, not the row's position in the list.
    const std::u16string rowPath = cPaths[static_cast<int>(cDrives.GetItemData(row))];
    bool ok = false;
    bool removable = false;
    // The drives are detected afresh, as they may have changed since the list was filled. A drive
    // that is gone leaves removable false and is refused.
    for (const DriveInfo& drive : SortedDrives(ok)) {
        if (!rowPath.empty() && static_cast<char16_t>(drive.letter) == rowPath[0])
            removable = drive.driveType == 2;
    }
    IApplication* application = GetApplication();
    const std::u16string programName = application ? application->GetProgramFileName() : u"";
    cSelectedPath = rowPath;
    // The program runs from the mobile device, as the page's question warns: a drive of the
    // computer is refused with that warning, and no chooser opens on it.
    if (!removable) {
        ShowMessage(MessageText(868), u"", 0, 0, 0);
        return CodeNotRemovable;
    }
    const std::u16string source = application ? application->GetProgramPath() : u"";
    cSelectedPath = AddTrailingSeparator(cSelectedPath, u"\\");
    const std::u16string target = cSelectedPath + programName;
    // symlink_status looks at the link itself; following it would report a link to nothing as
    // absent. The overload with an error code doesn't throw.
    std::error_code error;
    // Whatever stands at the target, a link to nothing included, is only replaced when the user agrees.
    if (std::filesystem::exists(std::filesystem::symlink_status(platform::ToLinuxPath(target), error))) {
        if (ShowMessage(MessageText(6), u"", 4, 0, 0) != IDYES)
            return CodeOverwriteRefused;
    }
    // The program goes with what it needs beside it, and the copy must start.
    const int copied = source.empty() || programName.empty()
                           ? 1
                           : CopyProgramTo(platform::ToLinuxPath(source), platform::ToLinuxPath(target)).error;
    // A missing source path or program name counts as failure 1 without a copy being tried.
    if (copied != 0) {
        ShowMessage(MessageText(83), u"", 0, 0, 0);
        return copied;
    }
    // Reached only with a finished copy, so a refused or failed step leaves the recorded install
    // path as it was.
    if (application) {
        application->SetInstalledPath(cSelectedPath);
        application->CreateAppDataPath(cSelectedPath);
    }
    CServiceController::GetInstance()->SetInstallPath(cSelectedPath);
    return 0;
}

void CDialogInstall::OnDoubleClick(NMHDR*, LRESULT* result) {
    *result = 0;
    cController.Next();
}

BOOL CDialogInstall::PreTranslateMessage(MSG* message) {
    // Every key counts as Enter: the frame moves the wizard on.
    if (message->message == WM_KEYDOWN)
        message->wParam = VK_RETURN;
    return CDialogFather::PreTranslateMessage(message);
}
