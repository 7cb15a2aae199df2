/*
 * Carries the outcome of setting credentials, creating an online account and querying its space to
 * whoever reads the event queue, as objects that render themselves to XML. Each class fixes its
 * event type in its constructor; the begin events carry nothing more, the others add child
 * elements in toXml. Both end events take their status from one enum but hold it as a plain
 * integer, so a number outside the enum can travel too and is written as UNKNOWN.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/online/interfaces/online_error_event.h"

namespace tvn::options {
// A forward declaration is enough because the events hold it through shared_ptr; code that creates
// such an object or calls it needs the full type.
class ISerializable;
}

namespace tvn::online {

// Unscoped, so an enumerator such as INVALID_PWD converts by itself to the std::int32_t the events
// take.
enum SetCredentialEndStatus : std::int32_t {
    FAILED = 0,
    SUCCESS = 1,
    ACCOUNT_EXPIRED = 2,
    ACCOUNT_FULL = 3,
    INVALID_PWD = 4,
    NO_EXIST = 5,
    USED = 6,
    SERVER_UNREACHEABLE = 7,
};

class SetCredentialBeginEvent : public events::BasicEvent {
public:
    SetCredentialBeginEvent() : BasicEvent("online_set_credential_begin_event") {}
};

class CreateOnlineAccountBeginEvent : public events::BasicEvent {
public:
    CreateOnlineAccountBeginEvent() : BasicEvent("create_online_account_begin_event") {}
};

// "online_set_credential_end_event": child "status" (its name), then, with a profile, a
// child "profile" the profile writes itself into.
class SetCredentialEndEvent : public events::BasicEvent {
public:
    explicit SetCredentialEndEvent(std::int32_t status,
                                   std::shared_ptr<options::ISerializable> profile = nullptr)
        : BasicEvent("online_set_credential_end_event"), status(status),
          profile(std::move(profile)) {}
    void toXml(TiXmlElement& element) const override;
    std::int32_t getStatus() const { return status; }
    // Replaces the profile together with the status: a call without an owner drops a profile set
    // earlier.
    void setStatus(std::int32_t value, std::shared_ptr<options::ISerializable> owner = nullptr) {
        status = value;
        profile = std::move(owner);
    }

private:
    std::int32_t status;
    std::shared_ptr<options::ISerializable> profile;
};

// "create_online_account_end_event": child "status" ("FAILED" 0, "SUCCESS" 1, else
// "UNKNOWN"); a failure adds "errorCode" and "errorMessage", any other status lets the
// account write its own element into the event.
class CreateOnlineAccountEndEvent : public events::BasicEvent {
public:
    // Without arguments the event already reports a failure, since 0 is FAILED.
    explicit CreateOnlineAccountEndEvent(std::int32_t status = 0,
                                         std::shared_ptr<options::ISerializable> account = nullptr,
                                         std::int32_t errorCode = 0, std::string errorMessage = {})
        : BasicEvent("create_online_account_end_event"), status(status),
          account(std::move(account)), errorCode(errorCode), errorMessage(std::move(errorMessage)) {}
    void toXml(TiXmlElement& element) const override;
    std::int32_t getStatus() const { return status; }
    // Changes the number alone; the status then decides whether toXml writes the account or the
    // error.
    void setStatus(std::int32_t value) { status = value; }
    void setAccount(std::shared_ptr<options::ISerializable> value) { account = std::move(value); }
    std::shared_ptr<options::ISerializable> getAccount() const { return account; }
    // Leaves the status as it is, so the error shows in the XML only if the status is FAILED.
    void setError(std::int32_t code, const std::string& message) {
        errorCode = code;
        errorMessage = message;
    }
    std::int32_t getErrorCode() const { return errorCode; }
    const std::string& getErrorMessage() const { return errorMessage; }

private:
    std::int32_t status;
    std::shared_ptr<options::ISerializable> account;
    std::int32_t errorCode;
    std::string errorMessage;
};

// "online_space": children "usedonlinespace" and "totalonlinespace", as the service gave them.
class GetOnlineAccountSpaceEvent : public events::BasicEvent {
public:
    GetOnlineAccountSpaceEvent(const std::u16string& used, const std::u16string& total)
        : BasicEvent("online_space"), used(used), total(total) {}
    void toXml(TiXmlElement& element) const override;

private:
    std::u16string used;
    std::u16string total;
};

} // namespace tvn::online
