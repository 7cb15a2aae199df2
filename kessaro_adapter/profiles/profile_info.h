#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kessaro_adapter/options/serializable.h"

namespace tvn::online {
class OnlineAccount;
}

namespace tvn::app {

// Whose profile it is and what state it is in: the "profileinfo" element with its
// "login", "stats", "encryption" and, with an account, "online" children.
class ProfileInfo : public options::ISerializable {
public:
    // Throws std::runtime_error "Profile name is empty"; the system disk lookup's
    // FileException passes through.
    explicit ProfileInfo(const std::u16string& name);

    // The element is "profileinfo" itself. Absent children reset their fields to the
    // read defaults; a counter that is no decimal throws boost::bad_lexical_cast.
    void read(const TiXmlElement& element) override;
    // Appends a complete "profileinfo" element to the parent.
    void write(TiXmlElement& parent) const override;
    // Everything but the creation date; the online accounts by their own comparison.
    virtual bool equals(const ProfileInfo& other) const;
    virtual bool differs(const ProfileInfo& other) const;

    virtual const std::u16string& getName() const;
    virtual const std::u16string& getHostPlatform() const;
    virtual const std::u16string& getUid() const;
    virtual const bool& isDefault() const;
    virtual const std::u16string& getHostId() const;
    virtual std::uint64_t getFileCount() const;
    virtual std::uint64_t getDataSize() const;
    virtual const std::u16string& getLastBackupDate() const;
    virtual const std::u16string& getLastMailerBackupDate() const;
    virtual const std::u16string& getMailerType() const;
    virtual bool getDoCrypt() const;
    virtual const std::u16string& getRecovery() const;
    virtual const std::string& getControl() const;
    virtual const std::string& getControlTest() const;
    virtual std::shared_ptr<online::OnlineAccount> getOnlineAccount() const;
    virtual void setName(const std::u16string& value);
    virtual void setHostPlatform(const std::u16string& value);
    virtual void setHostId(const std::u16string& value);
    virtual void setFileCount(std::uint64_t value);
    virtual void setDataSize(std::uint64_t value);
    virtual void setLastBackupDate(const std::u16string& value);
    virtual void setDoCrypt(bool value);
    virtual void setRecovery(const std::u16string& value);
    virtual void setControl(const std::string& value);
    virtual void setControlTest(const std::string& value);
    virtual void setOnlineAccount(const std::shared_ptr<online::OnlineAccount>& value);
    virtual void setLastMailerBackupDate(const std::u16string& value);
    virtual void setMailerType(const std::u16string& value);

    // 128 random bits from the system's secure generator as 32 lower-case hex digits.
    static std::u16string generateUid();
    // The current UTC time as YYYYMMDDTHHMMSS.
    static std::u16string currentUtcIsoTime();

private:
    std::u16string name;
    std::u16string hostPlatform;
    std::u16string hostId;
    std::u16string creationDate;
    std::uint64_t fileCount = 0;
    std::uint64_t dataSize = 0;
    std::u16string lastBackupDate;
    std::u16string uid;
    std::u16string lastMailerBackupDate;
    std::u16string mailerType;
    bool doCrypt = false;
    bool defaultProfile = false;
    std::u16string recovery;
    std::string control;
    std::string controlTest;
    std::shared_ptr<online::OnlineAccount> onlineAccount;
};

} // namespace tvn::app
