#pragma once

// The records and callback objects the partner's facade library shares with its callers.
// They cross library boundaries by value or by pointer, so widths, order and offsets
// bind; wide text is UTF-16 (char16_t), never the platform's 4-byte wchar_t.

#include <cstddef>
#include <cstdint>

// Tags of the two status-change signals: the linked facade's and the run-time bound one's.
struct OnActiveStatusChangedTag;
enum ActiveStatusChangedEvent : int { ActiveStatusChangedInactive = 0, ActiveStatusChangedActive = 1 };

namespace Quillon {

class SignalEventNotification {
public:
    virtual ~SignalEventNotification() = default;
};

// The caller owns it; the facade keeps its address while subscribed.
template <class Argument1, class Argument2>
class SignalEventNotification2 : public SignalEventNotification {
public:
    virtual void notify(Argument1 first, Argument2 second) = 0;
};

// Only the partner's facade calls it; its argument is the new status.
template <class Tag> class SignalEventNotification1 : public SignalEventNotification {
public:
    virtual void notify(int status) = 0;
};

} // namespace Quillon

namespace KessaroNative {

// Returned by value by the linked GetProgressInfo (104 bytes). Padding is spelled out so
// that a default record is zero in every byte.
struct BackupProgressState {
    std::int64_t filesUploaded = 0;
    std::int64_t filesToBackUp = 0;
    std::int64_t filesFailed = 0;
    bool backupActive = false;
    std::uint8_t padding25[7] = {};
    std::int64_t reservedA[3] = {};
    std::int64_t reservedB[3] = {};
    std::int32_t phase = 0;
    std::uint8_t padding84[4] = {};
    std::int64_t reservedC = 0;
    std::int32_t reservedD = 0;
    std::uint8_t padding100[4] = {};
};
static_assert(sizeof(BackupProgressState) == 104);
static_assert(offsetof(BackupProgressState, filesToBackUp) == 8);
static_assert(offsetof(BackupProgressState, filesFailed) == 16);
static_assert(offsetof(BackupProgressState, backupActive) == 24);
static_assert(offsetof(BackupProgressState, reservedA) == 32);
static_assert(offsetof(BackupProgressState, reservedB) == 56);
static_assert(offsetof(BackupProgressState, phase) == 80);
static_assert(offsetof(BackupProgressState, reservedC) == 88);
static_assert(offsetof(BackupProgressState, reservedD) == 96);

// Returned by value by the run-time bound GetProgressInfo (120 bytes). The fields only
// the partner gives meaning to are named by their place.
struct BoundBackupProgressState {
    std::int64_t completed = 0;
    std::int64_t total = 0;
    std::int64_t value16 = 0;
    bool flag24 = false;
    std::uint8_t padding25[7] = {};
    std::int64_t values32[6] = {};
    std::int64_t totalOnlineSpace = 0;
    std::int64_t usedOnlineSpace = 0;
    std::int32_t phase = 0;
    std::uint8_t padding100[4] = {};
    std::int64_t value104 = 0;
    std::int32_t value112 = 0;
    std::uint8_t padding116[4] = {};
};
static_assert(sizeof(BoundBackupProgressState) == 120);
static_assert(offsetof(BoundBackupProgressState, value16) == 16);
static_assert(offsetof(BoundBackupProgressState, flag24) == 24);
static_assert(offsetof(BoundBackupProgressState, values32) == 32);
static_assert(offsetof(BoundBackupProgressState, totalOnlineSpace) == 80);
static_assert(offsetof(BoundBackupProgressState, usedOnlineSpace) == 88);
static_assert(offsetof(BoundBackupProgressState, phase) == 96);
static_assert(offsetof(BoundBackupProgressState, value104) == 104);
static_assert(offsetof(BoundBackupProgressState, value112) == 112);

enum MessageType : std::int32_t {
    MessageTypeFileDone = 0,
    MessageTypeFileProgress = 1,
    MessageTypeTextMessage = 2,
};

// Lent to a log subscriber for one notify (2292 bytes).
struct CrawlerLogMessage {
    static constexpr std::size_t pathCapacity = 1040;
    static constexpr std::size_t textCapacity = 100;
    char16_t path[pathCapacity] = {};
    char16_t text[textCapacity] = {};
    float progress = 0;
    std::int32_t resultCode = 0;
    std::int32_t messageType = 0;
};
static_assert(sizeof(CrawlerLogMessage) == 2292);
static_assert(offsetof(CrawlerLogMessage, text) == 2080);
static_assert(offsetof(CrawlerLogMessage, progress) == 2280);
static_assert(offsetof(CrawlerLogMessage, resultCode) == 2284);
static_assert(offsetof(CrawlerLogMessage, messageType) == 2288);

// Filled by FindFile; its callers read only `found`.
struct CrawlerFileInfo {
    char16_t path[1040] = {};
    std::int64_t size = 0;
    std::int64_t lastWriteTime = 0;
    std::int64_t lastBackupTime = 0;
    std::int32_t resultCode = 0;
    std::int32_t priority = 0;
    std::int64_t reserved[3] = {};
    bool found = false;
};
static_assert(offsetof(CrawlerFileInfo, size) == 2080);
static_assert(offsetof(CrawlerFileInfo, found) == 2136);

enum BackupMode : int { BackupModeCustom = 3 };

namespace Facade {

enum UserAuthError : int {
    UserAuthErrorNoError = 0,
    UserAuthErrorGeneric = 1,
    UserAuthErrorNotExistant = 2,
    UserAuthErrorPasswordNotValid = 3,
    UserAuthErrorAccountExpired = 4,
    UserAuthErrorAccountFull = 5,
};

// The slot order binds: callers of either facade call through it.
class CheckLoginBase {
public:
    virtual ~CheckLoginBase() = default;
    virtual void Spare() = 0;
    virtual bool IsFinished() = 0;
    virtual bool GetServerError() = 0;
    virtual bool GetNetworkError() = 0;
    virtual UserAuthError GetUserAuthError() = 0;
    virtual bool IsLoggedIn() = 0;
    // Ends the caller's use; the object destroys itself.
    virtual void Release() = 0;
};

class CheckLogin : public CheckLoginBase {
public:
    virtual void Check(const char16_t* login, const char16_t* password) = 0;
};

} // namespace Facade

} // namespace KessaroNative
