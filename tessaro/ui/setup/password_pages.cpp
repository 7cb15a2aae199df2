/*
 * Creates a password-protected profile, changes the password of the current one, or asks for a
 * password. CCreatePassWord checks the typed fields in OnNext, then either has the profile manager
 * change the password or hands the values to CCreatePwdController; AutomaticCreatePassword hands
 * over values it was built with. The controller moves a profile being replaced aside, creates the
 * new one, then deletes or restores the old. In the wizard, pages ask to go on through SendNext.
 * Two file-wide values let tests force the creation result and the free disk space.
 */
#include "tessaro/ui/setup/password_pages.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/sync/file_sync_option.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/dialogs/lost_and_found.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/ui/setup/setup_controller.h"

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The ids from kPassword to kOldPassword must stay contiguous, because the message map catches
// EN_SETFOCUS for that whole range. kProfileName, at 1018, lies outside it, so the keypad never
// types into the name.
constexpr int kPassword = 1014;
constexpr int kConfirm = 1015;
constexpr int kHint = 1016;
constexpr int kOldPassword = 1017;
constexpr int kProfileName = 1018;
constexpr int kKeypadToggle = 1010;
constexpr int kKeypadPlace = 1400;
constexpr std::size_t kLongestPassword = 16;
constexpr std::size_t kShortestPassword = 4;
// Compared with a count of free bytes, and only after a creation has failed.
constexpr std::uint64_t kNearlyFull = 30000;

std::optional<std::uint64_t> gFreeBytesForTests;
std::optional<int> gCreationResultForTests;

// A name of blanks alone looks empty.
std::u16string Trimmed(const std::u16string& text) {
    // For "  ab " first lands on index 2 and last on index 4, giving "ab". For blanks alone first
    // reaches the end and last the beginning, so the test below must be first < last to avoid a
    // reversed range.
    const auto first = std::find_if_not(text.begin(), text.end(), IsBlankCharacter);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlankCharacter).base();
    return first < last ? std::u16string(first, last) : std::u16string();
}

// The name becomes the profile's folder: one longer than a folder name can be is no name either.
constexpr std::size_t kLongestFolderName = 255;

// The length is counted in UTF-8 bytes, not characters: 200 letters of two bytes each make 400 and
// are refused. Refusing the dot also keeps a new name from ever matching the ".replaced" names
// made by AsideOf.
bool ValidProfileName(const std::u16string& name) {
    return !name.empty() && name.find_first_of(u"/\\:*?<>|\".") == std::u16string::npos &&
           platform::Utf16ToUtf8(name).size() <= kLongestFolderName;
}

// A free name beside the folder for the profile being replaced.
fs::path AsideOf(const fs::path& folder) {
    // Counts up past names left by earlier replacements: if ".replaced0" is taken, ".replaced1" is
    // tried next. Staying in the same parent folder lets a plain rename do the move.
    for (int attempt = 0;; ++attempt) {
        const std::string mark = ".replaced" + std::to_string(attempt);
        std::string name = folder.filename().string();
        // A name as long as a folder name can be gives the mark the room of its last characters.
        if (name.size() + mark.size() > kLongestFolderName) {
            // With a name of 255 bytes and the 10 bytes of ".replaced0", the name is cut to 245 so
            // that the sum is 255 again.
            name.resize(kLongestFolderName - mark.size());
            // The cut counts bytes and may fall inside a UTF-8 character. Trailing continuation
            // bytes go first, then the lead byte they belonged to, so no broken character is left;
            // a name ending in ASCII loses nothing more.
            while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
                name.pop_back();
            if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0x80) != 0)
                name.pop_back();
        }
        const fs::path aside = folder.parent_path() / (name + mark);
        std::error_code error;
        // A link there, even a dangling one, takes the name.
        if (!fs::exists(fs::symlink_status(aside, error)))
            return aside;
    }
}

} // namespace

// Returns 0 or an error code. With replaceExisting, the old folder is kept under another name
// until the outcome is known, so a failed creation can put it back.
int CCreatePwdController::CreateProfile(const std::u16string& password, const std::u16string& hint,
                                        const std::u16string& name, bool replaceExisting) {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager == nullptr)
        return tvnSync::ProfileNotFound;
    fs::path aside;
    const fs::path folder = platform::ToLinuxPath(manager->GetRootProfilePath() + u"\\" + name);
    if (replaceExisting) {
        tvnSync::IProfile* current = nullptr;
        // If the profile being replaced is the one in use, it is closed before its folder is moved
        // away.
        if (manager->GetCurrentProfile(current) == 0 && current && current->GetName() == name)
            manager->CloseCurrentProfile();
        aside = AsideOf(folder);
        std::error_code error;
        fs::rename(folder, aside, error);
        if (error)
            return tvnSync::ProfileNotAllRemoved;
    }
    // A forced result skips only the manager's call; the moving, restoring and deleting of folders
    // around it still run.
    const int created = gCreationResultForTests
                            ? *gCreationResultForTests
                            : manager->CreateProfile(name, password, std::u16string(ProgramVersionText()), hint,
                                                     GetTolvaneSkin().GetSkin(), GetLocalization().GetLanguage());
    // A failed rename has already returned, so a path in aside means the old profile really was
    // moved there.
    if (!aside.empty()) {
        std::error_code error;
        if (created == 0) {
            fs::remove_all(aside, error);
        } else {
            // Whatever the failed creation left behind must go first, because a rename onto a
            // folder that still has content fails.
            fs::remove_all(folder, error);
            fs::rename(aside, folder, error);
        }
    }
    if (created != 0)
        return created;
    tvnSync::IProfile* profile = nullptr;
    // Hands the new profile's stores to the action manager and starts its sync options from its
    // default ones. A profile that can't be fetched here doesn't turn the creation into a failure.
    if (manager->GetCurrentProfile(profile) == 0 && profile) {
        if (gActionManager)
            gActionManager->SetDB(profile->GetDB(), profile->GetIdListStorage(), profile->GetAccountStorage());
        if (profile->GetSyncOption() && profile->GetDefaultOption())
            profile->GetSyncOption()->CopyState(*profile->GetDefaultOption());
    }
    return 0;
}

void CCreatePwdController::SetCreationResultForTests(std::optional<int> result) { gCreationResultForTests = result; }

// The notification lives on the stack, so an observer must not keep the pointer beyond this call.
void IPasswordDialog::SendNext() {
    CSetUpChildNotification next(1);
    SetChanged();
    NotifyObservers(&next);
}

BEGIN_MESSAGE_MAP(CCreatePassWord, CDialogFather)
    ON_BN_CLICKED(8, &CCreatePassWord::OnLostAndFound)
    // The keypad types into whichever of the four edits (1014-1017) has the focus.
    {WM_COMMAND, EN_SETFOCUS, kPassword, kOldPassword, false,
     AFX_MSG_HANDLER(self->OnEditFocus(static_cast<int>(LOWORD(wParam))))},
    AFX_ON_WM(WM_MOVE, self->OnMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))
END_MESSAGE_MAP()

CCreatePassWord::CCreatePassWord(int mode, CWnd* parent)
    : CDialogFather(IDD, parent), cProfileName(NameFromText(MessageText(41))), cMode(mode),
      cKeypadArea(this, 0, 0, 0, 0) {}

CCreatePassWord::~CCreatePassWord() {
    // The keypad leaves the page before it goes, so the page never holds a dead child.
    if (cKeypad != nullptr && cKeypad->GetSafeHwnd() != nullptr) {
        SetParent(cKeypad->GetSafeHwnd(), nullptr);
        cKeypad->DestroyWindow();
    }
    cKeypad.reset();
}

// Null for an id that is not one of the four edits; OnEditFocus relies on this to leave the
// keypad's target alone.
CEdit* CCreatePassWord::EditOf(int id) {
    switch (id) {
    case kPassword:
        return &cPasswordEdit;
    case kConfirm:
        return &cConfirmEdit;
    case kHint:
        return &cHintEdit;
    case kOldPassword:
        return &cOldPasswordEdit;
    default:
        return nullptr;
    }
}

void CCreatePassWord::OnEditFocus(int id) {
    if (cKeypad != nullptr && EditOf(id) != nullptr)
        cKeypad->SetTargetEdit(EditOf(id));
}

// The coordinates are ignored, as the position is worked out afresh from the placeholder control.
// WM_MOVE can arrive while the dialog is still being built, before there is a keypad, hence the
// early return.
void CCreatePassWord::OnMove(int, int) {
    if (cKeypad == nullptr || GetSafeHwnd() == nullptr)
        return;
    CWnd* place = GetDlgItem(kKeypadPlace);
    if (place == nullptr)
        return;
    RECT frame{};
    place->GetWindowRect(&frame);
    // GetWindowRect gives screen coordinates, but a child is placed in its parent's. The 2 maps
    // both corners: with the page's client area at (100, 50), a corner at (130, 90) becomes (30,
    // 40).
    MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&frame), 2);
    cKeypadArea.SetFrameRect(frame.left, frame.top, frame.right, frame.bottom);
}

void CCreatePassWord::SetFreeBytesForTests(std::optional<std::uint64_t> bytes) { gFreeBytesForTests = bytes; }

// The DDX_Control lines bind the edit members to their windows, which the keypad needs, since it
// is given the addresses of those members.
void CCreatePassWord::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Text(exchange, kPassword, cPassword);
    DDX_Text(exchange, kConfirm, cConfirm);
    DDX_Text(exchange, kHint, cHint);
    DDX_Text(exchange, kOldPassword, cOldPassword);
    DDX_Text(exchange, kProfileName, cProfileName);
    DDX_Control(exchange, kPassword, cPasswordEdit);
    DDX_Control(exchange, kConfirm, cConfirmEdit);
    DDX_Control(exchange, kHint, cHintEdit);
    DDX_Control(exchange, kOldPassword, cOldPasswordEdit);
    DDX_Control(exchange, kKeypadToggle, cKeypadToggle);
}

BOOL CCreatePassWord::OnInitDialog() {
    CDialogFather::OnInitDialog();
    // When changing a password the name is that of the current profile, and its field is disabled
    // below; otherwise the default set by the constructor stays.
    if (cMode == ChangeMode) {
        tvnSync::IProfile* profile = nullptr;
        if (auto* manager = tvnSync::CProfileManager::GetInstance(); manager && manager->GetCurrentProfile(profile) == 0)
            cProfileName = profile->GetName();
    }
    UpdateData(FALSE);
    OnLanguageChanged();
    // Within the wizard the page's own buttons are both hidden and disabled, and Enter goes
    // through SendNext instead.
    const bool wizard = cMode == WizardMode;
    for (int id : {IDOK, IDCANCEL}) {
        if (CWnd* button = GetDlgItem(id)) {
            button->ShowWindow(wizard ? SW_HIDE : SW_SHOW);
            button->EnableWindow(!wizard);
        }
    }
    if (CWnd* name = GetDlgItem(kProfileName))
        name->EnableWindow(cMode != ChangeMode);
    for (int id : {1145, kOldPassword}) {
        if (CWnd* control = GetDlgItem(id))
            control->ShowWindow(cMode == ChangeMode ? SW_SHOW : SW_HIDE);
    }
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    if (CWnd* place = GetDlgItem(kKeypadPlace))
        SkinRemoveWindowSkin(place->GetSafeHwnd());
    if (cKeypadToggle.GetSafeHwnd() != nullptr)
        cKeypadToggle.ShowWindow(SW_HIDE);
    // The keypad starts on the first field to be filled: the old password when changing, the new
    // one otherwise.
    cKeypad = std::make_unique<CPinCodeDialog>(cMode == ChangeMode ? &cOldPasswordEdit : &cPasswordEdit,
                                               &cKeypadToggle, this);
    cKeypad->Create(CPinCodeDialog::IDD, this);
    // The framework's keypad template is a popup; on this page it is a child that moves with it.
    if (const HWND pad = cKeypad->GetSafeHwnd()) {
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(pad, GWL_STYLE));
        SetWindowLongPtrW(pad, GWL_STYLE, static_cast<LONG_PTR>((style & ~static_cast<DWORD>(WS_POPUP)) | WS_CHILD));
    }
    cKeypadArea.SetChildDialog(cKeypad.get(), ContainerCentred);
    // Places the keypad for the first time, because any earlier WM_MOVE found no keypad and did
    // nothing.
    OnMove(0, 0);
    return TRUE;
}

// Both bases take notifications, so each must be passed this one.
void CCreatePassWord::Update(Observable* source, INotification* notification) {
    CDialogFather::Update(source, notification);
    IPasswordDialog::Update(source, notification);
}

void CCreatePassWord::OnActivate() {
    if (cSkinned)
        SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
}

// Also called from OnInitDialog to set the first texts. Before the window exists there is nothing
// to label, so it returns.
void CCreatePassWord::OnLanguageChanged() {
    if (GetSafeHwnd() == nullptr)
        return;
    ModifyChildrenAlignement(false);
    const bool change = cMode == ChangeMode;
    SetDlgItemText(1270, MessageText(772));
    SetDlgItemText(1145, MessageText(771));
    SetDlgItemText(1144, MessageText(change ? 664 : 662));
    SetDlgItemText(1142, MessageText(change ? 768 : 665));
    SetDlgItemText(1143, MessageText(663));
    SetDlgItemText(1146, MessageText(1334));
    SetDlgItemText(1392, MessageText(1669));
    SetDlgItemText(1391, MessageText(1670));
    SetDlgItemText(1191, MessageText(913));
    SetDlgItemText(8, MessageText(615));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
}

// UpdateData(FALSE) rewrites all the text fields from the members, so these must be current or
// typed text is lost; OnNext reads the controls first. The hint, the name and the old password
// keep their values.
void CCreatePassWord::ClearPasswords() {
    cPassword.clear();
    cConfirm.clear();
    UpdateData(FALSE);
    SetFocus();
}

// Returns 0 when the profile was created or the password changed; other values keep the user on
// the page. All checks on the input come before anything is altered.
int CCreatePassWord::OnNext() {
    if (!UpdateData(TRUE)) {
        ClearPasswords();
        return 1;
    }
    // Lengths from 4 to 16 are accepted, both ends included: 16 passes here and 17 is refused,
    // while 3 is refused further down.
    if (cPassword.size() > kLongestPassword) {
        ShowMessage(MessageText(1799), u"", 0, 0, 0);
        ClearPasswords();
        return 1;
    }
    // Trimming comes before the check, so a name of blanks is refused as empty, and the field
    // shows the name that will really be used. A bad name leaves the passwords in place.
    cProfileName = Trimmed(cProfileName);
    UpdateData(FALSE);
    if (!ValidProfileName(cProfileName)) {
        ShowMessage(MessageText(903), u"", 0, 0, 0);
        return 1;
    }
    if (cPassword != cConfirm) {
        ShowMessage(MessageText(904), u"", 0, 0, 0);
        ClearPasswords();
        return 1;
    }
    if (cPassword.size() < kShortestPassword) {
        ShowMessage(MessageText(902), u"", 0, 0, 0);
        ClearPasswords();
        return 1;
    }
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    // Changing the password ends here, before the question about replacing a profile, so no folder
    // is touched.
    if (cMode == ChangeMode) {
        const int changed = manager ? manager->ChangePassword(cOldPassword, cPassword, cHint) : tvnSync::ProfileNotFound;
        if (changed == CodeWrongOldPassword)
            ShowMessage(MessageText(773), u"", 0, 0, 0);
        return changed;
    }
    bool replace = false;
    if (manager && manager->DoesProfileExist(cProfileName)) {
        if (ShowMessage(MessageText(1392), u"", 4, 0, 0) != IDYES)
            return 1;
        replace = true;
    }
    // The page stays disabled while the profile is made, so a second click can't start another
    // creation. No return may be added before EnableWindow(TRUE), or the page would stay dead and
    // the wait notice up.
    EnableWindow(FALSE);
    IWindowsManager* windows = RegisteredWindowsManager();
    if (windows)
        windows->ShowPleaseWait(788);
    int result = cController.CreateProfile(cPassword, cHint, cProfileName, replace);
    if (result != 0 && result != CodeNameOfNoProfile) {
        // Starts at the largest value so that an unknown amount of free space never counts as a
        // full disk.
        std::uint64_t freeBytes = UINT64_MAX;
        if (gFreeBytesForTests) {
            freeBytes = *gFreeBytesForTests;
        } else if (IApplication* application = GetApplication()) {
            std::u16string drive;
            application->GetProgramDrive(drive);
            GetDiskFreeBytes(drive, &freeBytes);
        }
        // Little free space replaces the creation's own error code: 29999 bytes gives
        // CodeDiskNearlyFull, while 30000 keeps the original code.
        if (freeBytes < kNearlyFull)
            result = CCreatePwdController::CodeDiskNearlyFull;
        WarnUser(result, 0);
    }
    if (windows)
        windows->HidePleaseWait();
    EnableWindow(TRUE);
    return result;
}

void CCreatePassWord::OnOK() {
    if (cMode != ChangeMode)
        return;
    if (OnNext() == 0)
        EndDialog(IDOK);
}

// In the wizard a cancel is ignored here, so Escape can't end this one page on its own.
void CCreatePassWord::OnCancel() {
    if (cMode != WizardMode)
        EndDialog(IDCANCEL);
}

// Enter is taken before the dialog sees it, and TRUE stops it from being handled a second time as
// a press of the default button.
BOOL CCreatePassWord::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) {
        if (cMode == WizardMode)
            SendNext();
        else
            OnOK();
        return TRUE;
    }
    return CDialogFather::PreTranslateMessage(message);
}

void CCreatePassWord::OnLostAndFound() {
    CLostAndFound card(this);
    card.DoModal();
}

AutomaticCreatePassword::AutomaticCreatePassword(std::u16string password, std::u16string hint, std::u16string name)
    : cPassword(std::move(password)), cHint(std::move(hint)), cName(std::move(name)) {}

// Activation takes the place of the user's input: the stored values are used at once, then the
// wizard is told to move on by the same notification that Enter sends on the typed page.
void AutomaticCreatePassword::OnActivate() {
    cController.CreateProfile(cPassword, cHint, cName);
    SendNext();
}

CEnterPassword::CEnterPassword(CWnd* parent) : CDialogFather(IDD, parent) {}

// The typed password reaches cPassword only through this exchange, so the member is current only
// after an UpdateData(TRUE).
void CEnterPassword::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Text(exchange, 1467, cPassword);
}

BOOL CEnterPassword::OnInitDialog() {
    CDialogFather::OnInitDialog();
    ModifyChildrenAlignement(false);
    SetDlgItemText(1466, MessageText(769));
    SetDlgItemText(IDOK, MessageText(561));
    SetDlgItemText(IDCANCEL, MessageText(545));
    SkinSetWindowSkin(m_hWnd, u"DialogTolvane");
    return TRUE;
}
