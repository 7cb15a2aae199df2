/*
 * Runs the account migration as a chain of modal dialogs: terms, temporary password, then a yes,
 * no or back question. RunMigration drives the chain and owns one worker, whose thread sends a
 * signed request and keeps the enciphered answer behind a lock. The worker reports to the password
 * dialog through posted messages, and the dialog then deciphers the answer, shows it and hands it
 * to the engine as credentials. Going back shows the password dialog again with the same worker,
 * so the stored answer is reused and no second request is made.
 */
#include "nubilo/core/migration.h"

#include "nubilo/core/facade_calls.h"
#include "nubilo/core/page_opener.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "nubilo/core/progress_messages.h"
#include "platform/text/encoding.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/toolbox/crypto/crypto_engine.h"
#include "tessaro/toolbox/crypto/digests.h"
#include "tessaro/toolbox/registry_values.h"
#include "tessaro/toolbox/web/web_download.h"

#include <cstring>
#include <sys/random.h>

namespace {

constexpr int UpgradeTermsIntro = 1056;
constexpr int UpgradeTermsText = 1054;
constexpr int UpgradeTermsAccept = 1055;
constexpr int UpgradeTermsCancel = 1058;
constexpr int UpgradeTermsOk = 1057;
constexpr int PasswordIntro = 1059;
constexpr int PasswordHint = 1062;
constexpr int PasswordField = 1063;
constexpr int PasswordLearnMore = 1064;
constexpr int AccountPageButton = 1061;
constexpr int DoneButton = 1060;
constexpr int ConfirmQuestion = 1067;
constexpr int BackButton = 1010;
constexpr int NoButton = 1066;
constexpr int YesButton = 1065;

// Dialog results for EndWith, kept clear of IDOK (1) and IDCANCEL (2) so that RunMigration can
// tell them apart. RequestFailed and AnswerBack stay inside the flow, while AnswerYes and AnswerNo
// also become its return value.
constexpr INT_PTR RequestFailed = 3;
constexpr INT_PTR AnswerBack = 4;
constexpr INT_PTR AnswerYes = 6;
constexpr INT_PTR AnswerNo = 7;

constexpr int ResultFailed = 5;
constexpr int ResultTermsRefused = 2;

// The caller's answer buffer must hold this many bytes: at most 519 of password and the closing
// zero.
constexpr std::size_t AnswerCapacity = 520;

// Takes both letter cases; -1 marks a character that is no hex digit, which DecodeMigrationAnswer
// turns into an empty result.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsAsciiAlphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Escapes every byte that is not an ASCII letter or digit, even '.' and '-'. The byte 0xF6 becomes
// "%F6": the high half 15 picks 'F', the low half 6 picks '6'.
std::string PercentEncoded(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : bytes) {
        // A signed char would shift to a negative index for bytes from 0x80 up.
        const auto byte = static_cast<unsigned char>(c);
        if (IsAsciiAlphanumeric(byte)) {
            encoded += c;
            continue;
        }
        encoded += '%';
        encoded += digits[byte >> 4];
        encoded += digits[byte & 0x0F];
    }
    return encoded;
}

std::string MigrationAddress(const std::string& query) {
    return platform::Utf16ToUtf8(nubilo::Settings().supportSite) + "/logiciel/migration/v10/?" + query;
}

// Each plug-in dialog of the flow is shown alone: no dialog is current afterwards.
template <class Dialog, class... Arguments>
INT_PTR ShowAlone(Arguments&&... arguments) {
    INT_PTR result = 0;
    {
        Dialog dialog(std::forward<Arguments>(arguments)...);
        result = dialog.DoModal();
    }
    // The dialog is already destroyed when the pointer is cleared. An exception skips this line,
    // which is why the catch in RunMigration clears it as well.
    nubilo::State().currentDialog = nullptr;
    return result;
}

} // namespace

int MigrationNonce() {
    std::uint16_t random = 0;
    // An interrupted or short read is tried again, so the number never comes from a half-filled
    // variable.
    while (getrandom(&random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
    }
    // Keeping 15 bits gives the range: 0xFFFF becomes 32767 and 0x8000 becomes 0.
    return random & 0x7FFF;
}

// The signature covers the raw Windows-1252 login, the signing text and the nonce in that order;
// only the login sent is escaped. The receiver must therefore undo the escapes before it checks
// the signature. The nonce is signed and sent as the same decimal text.
std::string MigrationQuery(const std::u16string& login, int nonce) {
    const std::string ansiLogin = platform::Utf16ToWindows1252(login);
    const std::string rad = std::to_string(nonce);
    const std::string signature = Md5DigestHex(ansiLogin + nubilo::Settings().signingText + rad);
    return "login=" + PercentEncoded(ansiLogin) + "&scred=" + signature + "&rad=" + rad;
}

// The key must point to 16 bytes. Lengths are checked before deciphering: 32 digits make one
// 16-byte block, 33 digits fail as odd, and 30 digits fail as 15 bytes.
std::string DecodeMigrationAnswer(const std::string& hexText, const unsigned char* key) {
    if (hexText.empty() || hexText.size() % 2 != 0)
        return {};
    std::string bytes;
    for (std::size_t i = 0; i < hexText.size(); i += 2) {
        const int high = HexValue(hexText[i]);
        const int low = HexValue(hexText[i + 1]);
        if (high < 0 || low < 0)
            return {};
        bytes += static_cast<char>(high * 16 + low);
    }
    if (bytes.size() % 16 != 0)
        return {};
    CryptoEngine engine;
    if (engine.SetcKey(key, 16) != 0)
        return {};
    std::string clear;
    if (engine.DecodeAES(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                         clear) != 0)
        return {};
    // When there is no zero byte, find gives npos and the whole text is kept.
    return clear.substr(0, clear.find('\0'));
}

MigrationProxy ReadMigrationProxy() {
    const std::u16string key = u"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    MigrationProxy proxy;
    // The value is compared as text, so a DWORD of 1 has to read as "1"; anything else, a missing
    // value included, means no proxy.
    if (ReadRegistryValue(HKEY_CURRENT_USER, key, u"ProxyEnable") != u"1")
        return proxy;
    const std::string server = platform::Utf16ToWindows1252(ReadRegistryValue(HKEY_CURRENT_USER, key, u"ProxyServer"));
    if (server.empty())
        return proxy;
    const auto colon = server.find(':');
    proxy.host = server.substr(0, colon);
    // A server named without a port is taken on the web's own.
    proxy.port = 80;
    if (colon != std::string::npos) {
        // A port that stoi cannot read, or that overflows an int, leaves the 80 set above.
        try {
            proxy.port = std::stoi(server.substr(colon + 1));
        } catch (const std::exception&) {
        }
    }
    return proxy;
}

// The nonce is drawn once here, so the query stays the same for the life of the worker.
OnlineMigrationServiceProcessor::OnlineMigrationServiceProcessor(const std::u16string& login)
    : login_(login), query_(MigrationQuery(login, MigrationNonce())) {}

// The thread has to end here, while the lock and the answer it uses still exist; members are
// destroyed before the base class destructor runs.
OnlineMigrationServiceProcessor::~OnlineMigrationServiceProcessor() {
    StopAndJoin();
}

// Runs on the worker thread and touches the dialog only by posting messages to it. Both messages
// are posted even when the request was already made, so a password dialog shown again fills itself
// the same way. A failed request also counts as done and is not repeated.
int OnlineMigrationServiceProcessor::Run() {
    PostMessageW(Window(), WM_MIGRATION_STARTS, 0, 0);
    bool done = false;
    {
        std::lock_guard lock(lock_);
        done = done_;
    }
    if (!done) {
        const MigrationProxy proxy = ReadMigrationProxy();
        std::string body;
        const int status =
            HttpGet(MigrationAddress(query_), body, nubilo::Settings().migrationPort, proxy.host, proxy.port);
        // The lock is taken only after the download, so DecodeAnswer never waits on the network.
        // Answer and status change together, and before the end message is posted, so its handler
        // finds them ready.
        std::lock_guard lock(lock_);
        if (status == 200)
            answer_ = body;
        status_ = status;
        done_ = true;
    }
    PostMessageW(Window(), WM_MIGRATION_ENDED, 0, 0);
    return 0;
}

// Deciphers afresh on each call, since only the hexadecimal answer is stored. With a status other
// than 200, out keeps what it held.
int OnlineMigrationServiceProcessor::DecodeAnswer(std::string& out) {
    std::lock_guard lock(lock_);
    if (status_ == 200)
        out = DecodeMigrationAnswer(answer_, nubilo::Settings().migrationKey.data());
    return status_;
}

MigrationEULA::MigrationEULA(HWND parent) : CBaseDlg(115, parent) {}

void MigrationEULA::OnInit() {
    SetWindowTextW(Window(), nubilo::Text(4390).c_str());
    SetItemText(UpgradeTermsIntro, nubilo::Text(4677));
    SetItemText(UpgradeTermsText, nubilo::Text(4676) + u"\r\n" + nubilo::Text(4689));
    SetItemText(UpgradeTermsAccept, nubilo::Text(1632));
    SetItemText(UpgradeTermsOk, nubilo::Text(561));
    SetItemText(UpgradeTermsCancel, nubilo::Text(545));
    // Sets the first state of the OK button; the check box handler in OnMessage applies the same
    // rule on each click.
    EnableWindow(GetDlgItem(Window(), UpgradeTermsOk), IsDlgButtonChecked(Window(), UpgradeTermsAccept) == BST_CHECKED);
}

INT_PTR MigrationEULA::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    if (Window() != nullptr)
        SkinEnableScrollBars(GetDlgItem(Window(), UpgradeTermsText), FALSE);
    if (message != WM_COMMAND)
        return 0;
    switch (LOWORD(wParam)) {
    case UpgradeTermsAccept:
        EnableWindow(GetDlgItem(Window(), UpgradeTermsOk), IsDlgButtonChecked(Window(), UpgradeTermsAccept) == BST_CHECKED);
        return TRUE;
    case UpgradeTermsOk:
        EndWith(IDOK);
        return TRUE;
    case UpgradeTermsCancel:
        EndWith(IDCANCEL);
        return TRUE;
    }
    return 0;
}

MigrationPassword::MigrationPassword(HWND parent, OnlineMigrationServiceProcessor& worker)
    : CBaseDlg(116, parent), worker_(worker) {}

// Called again once the request has ended, because the start message replaces the intro with text
// 788.
void MigrationPassword::SetTexts() {
    SetWindowTextW(Window(), nubilo::Text(4390).c_str());
    SetItemText(PasswordIntro, nubilo::Text(4678));
    SetItemText(PasswordHint, nubilo::Text(4679));
    SetItemText(PasswordLearnMore, nubilo::Text(4501));
    SetItemFont(PasswordLearnMore, linkFont_);
    SetItemText(DoneButton, nubilo::Text(4688));
    SetItemText(AccountPageButton, nubilo::Text(4681));
}

void MigrationPassword::OnInit() {
    SetTexts();
    // The window must be set before the start, since Run posts its first message there at once.
    // After a "back" this points the same worker to the new dialog.
    worker_.SetWindow(Window());
    worker_.Start();
}

INT_PTR MigrationPassword::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    // Both buttons stay disabled until the end message, so the user cannot click past a running
    // request.
    case WM_MIGRATION_STARTS:
        EnableWindow(GetDlgItem(Window(), DoneButton), FALSE);
        EnableWindow(GetDlgItem(Window(), AccountPageButton), FALSE);
        SetItemText(PasswordIntro, nubilo::Text(788));
        return TRUE;
    case WM_MIGRATION_ENDED: {
        EnableWindow(GetDlgItem(Window(), DoneButton), TRUE);
        EnableWindow(GetDlgItem(Window(), AccountPageButton), TRUE);
        std::string answer;
        // Only the fact of failure is passed on here; RunMigration asks the worker for the status
        // again to show it.
        if (worker_.DecodeAnswer(answer) != 200) {
            EndWith(RequestFailed);
            return TRUE;
        }
        // The answer is Windows-1252 bytes, while the field and the engine take UTF-16.
        const std::u16string password = platform::Windows1252ToUtf16(answer);
        SetItemText(PasswordField, password);
        SetTexts();
        nubilo::Facade().SetCredentials(worker_.GetLogin().c_str(), password.c_str());
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case DoneButton:
            EndWith(IDOK);
            return TRUE;
        case AccountPageButton: {
            char16_t address[260] = {};
            nubilo::Facade().GetMyAccountPageURL(address, 260);
            nubilo::OpenPage(address);
            return TRUE;
        }
        case PasswordLearnMore:
            nubilo::OpenServicePresentationPage();
            return TRUE;
        }
        return 0;
    }
    return 0;
}

MigrationConfirmation::MigrationConfirmation(HWND parent) : CBaseDlg(117, parent) {}

void MigrationConfirmation::OnInit() {
    SetWindowTextW(Window(), nubilo::Text(4390).c_str());
    SetItemText(ConfirmQuestion, nubilo::Text(4680));
    SetItemText(BackButton, nubilo::Text(17));
    SetItemText(NoButton, nubilo::Text(560));
    SetItemText(YesButton, nubilo::Text(566));
}

INT_PTR MigrationConfirmation::OnMessage(UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND)
        return 0;
    switch (LOWORD(wParam)) {
    case BackButton:
        EndWith(AnswerBack);
        return TRUE;
    case YesButton:
        EndWith(AnswerYes);
        return TRUE;
    case NoButton:
        EndWith(AnswerNo);
        return TRUE;
    }
    return 0;
}

namespace nubilo {

// Returns 5 on failure, 2 on refused terms, otherwise the result of the confirmation. The provider
// is set to 2 on every path but refused terms, and answer is written only on "no".
int RunMigration(const char16_t* login, char* answer, HWND parent) {
    if (login == nullptr || answer == nullptr) {
        State().onlineProvider = 2;
        return ResultFailed;
    }
    if (ShowAlone<MigrationEULA>(parent) == IDCANCEL) {
        ShowSimpleMessage(parent, 4677, 0);
        return ResultTermsRefused;
    }
    int result = ResultFailed;
    try {
        // Built outside the loop so that its query and stored answer outlast a "back".
        OnlineMigrationServiceProcessor worker(login);
        for (;;) {
            // These engine calls come before the password dialog, which passes its credentials to
            // the engine, and they are repeated on each round.
            Facade().SetOnlineProvider(2);
            Facade().InitializeKessaro(true, nullptr);
            Facade().SetBaseDomainName(Settings().baseDomain.c_str());
            if (ShowAlone<MigrationPassword>(parent, worker) == RequestFailed) {
                std::string scratch;
                const int status = worker.DecodeAnswer(scratch);
                ShowSimpleMessage(parent, 1302, status);
                result = ResultFailed;
                break;
            }
            const INT_PTR answered = ShowAlone<MigrationConfirmation>(parent);
            result = static_cast<int>(answered);
            if (answered == AnswerNo) {
                std::string password;
                worker.DecodeAnswer(password);
                // A 600-byte password is cut to 519, leaving index 519 for the zero.
                const std::size_t length = std::min(password.size(), AnswerCapacity - 1);
                std::memcpy(answer, password.data(), length);
                answer[length] = 0;
                break;
            }
            // Only "back" starts another round.
            if (answered != AnswerBack)
                break;
        }
    } catch (...) {
        // The engine refused a call: the migration failed, the process goes on.
        State().currentDialog = nullptr;
        result = ResultFailed;
    }
    State().onlineProvider = 2;
    return result;
}

} // namespace nubilo
