#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "kessaro_adapter/engine/event.h"

namespace tvn::app {

class DeleteProfileBeginEvent : public events::BasicEvent {
public:
    DeleteProfileBeginEvent() : BasicEvent("deleteprofile_begin") {}
};

// The name is for observers holding the event; the host's XML does not carry it.
class DeleteProfileEndEvent : public events::BasicEvent {
public:
    explicit DeleteProfileEndEvent(const std::u16string& profileName)
        : BasicEvent("deleteprofile_end"), profileName(profileName) {}
    virtual const std::u16string& getProfileName() const { return profileName; }

private:
    std::u16string profileName;
};

// The XML carries the message as "message", not the name.
class DeleteProfileErrorEvent : public events::BasicEvent {
public:
    DeleteProfileErrorEvent(const std::u16string& profileName, const std::u16string& message)
        : BasicEvent("deleteprofile_error"), profileName(profileName), message(message) {}
    void toXml(TiXmlElement& element) const override;
    virtual const std::u16string& getProfileName() const { return profileName; }
    virtual const std::u16string& getMessage() const { return message; }

private:
    std::u16string profileName;
    std::u16string message;
};

class UpdateProfileBackupDateEvent : public events::BasicEvent {
public:
    // The date as "YYYYMMDDTHHMMSS" in local time (localDateStamp).
    UpdateProfileBackupDateEvent(const std::u16string& profileName, const std::u16string& date)
        : BasicEvent("profile_last_backup_date"), profileName(profileName), date(date) {}
    void toXml(TiXmlElement& element) const override;

private:
    std::u16string profileName;
    std::u16string date;
};

class UpdateProfileBackupSummary : public events::BasicEvent {
public:
    UpdateProfileBackupSummary(const std::u16string& profileName, std::int64_t fileCount,
                               std::int64_t dataSize)
        : BasicEvent("profile_last_backup_summary"), profileName(profileName),
          fileCount(fileCount), dataSize(dataSize) {}
    void toXml(TiXmlElement& element) const override;

private:
    std::u16string profileName;
    std::int64_t fileCount;
    std::int64_t dataSize;
};

// The local time of the moment, 20100131T153045.
std::u16string localDateStamp(std::time_t moment);

} // namespace tvn::app
