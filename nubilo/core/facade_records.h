#pragma once

// The records, signal types and login check that the engine library's facade shares
// with its caller, as far as the plug-in uses them. Their layouts bind: the partner's
// library fills the same records.

#include "kessaro_adapter/facade/crawler_facade.h"

struct OnActiveStatusChangedTag {};

namespace Quillon {

class SignalEventNotification {
public:
    virtual ~SignalEventNotification() = default;
};

template <class Argument1, class Argument2>
class SignalEventNotification2 : public SignalEventNotification {
public:
    virtual void notify(Argument1 first, Argument2 second) = 0;
};

template <class Tag>
class SignalEventNotification1 : public SignalEventNotification {
public:
    virtual void notify(int argument) = 0;
};

} // namespace Quillon

namespace KessaroNative {

enum MessageType : int {
    MessageTypeFileDone = 0,
    MessageTypeFileProgress = 1,
    MessageTypeTextMessage = 2,
};

// Lent to the log subscriber for one notify call.
struct CrawlerLogMessage {
    char16_t path[1040];
    char16_t text[100];
    float progress;
    std::int32_t resultCode;
    std::int32_t messageType;
};
static_assert(sizeof(CrawlerLogMessage) == 2292);

namespace Facade {

enum UserAuthError : int {
    UserAuthErrorNoError = 0,
    UserAuthErrorGeneric = 1,
    UserAuthErrorNotExistant = 2,
    UserAuthErrorPasswordNotValid = 3,
    UserAuthErrorAccountExpired = 4,
    UserAuthErrorAccountFull = 5,
};

class CheckLoginBase {
public:
    virtual ~CheckLoginBase() = default;
    virtual void Spare() = 0;
    virtual bool IsFinished() = 0;
    virtual bool GetServerError() = 0;
    virtual bool GetNetworkError() = 0;
    virtual UserAuthError GetUserAuthError() = 0;
    virtual bool IsLoggedIn() = 0;
    // Ends the caller's use: the object frees itself.
    virtual void Release() = 0;
};

class CheckLogin : public CheckLoginBase {
public:
    virtual void Check(const char16_t* login, const char16_t* password) = 0;
};

} // namespace Facade
} // namespace KessaroNative
