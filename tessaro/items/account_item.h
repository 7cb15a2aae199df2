#pragma once

// The mail account record: what the program needs to reach one mail server.
// A plain value, the base of the POP account (`CPOPAccountItem`) and the SMTP
// account (`CSMTPAccountItem`). All texts are 8-bit.
//
// The SSL flag is a mode: 0 no TLS, 1 TLS from the first byte, 2 start-TLS
// when the server offers it, 3 start-TLS or fail.

#include <string>

class CAccountItem {
public:
    CAccountItem() = default;
    CAccountItem(const CAccountItem&) = default;
    CAccountItem& operator=(const CAccountItem&) = default;
    virtual ~CAccountItem() = default;

    // Numbered test values from the low 8 bits of `seed`.
    virtual void SetDefaultValue(int seed);
    virtual std::string& GetcUserName() { return cUserName; }
    virtual CAccountItem& SetcUserName(const std::string& name);
    virtual std::string& GetcPassword() { return cPassword; }
    virtual CAccountItem& SetcPassword(const std::string& password);
    virtual int& GetcPort() { return port; }
    virtual CAccountItem& SetcPort(int value);
    // True only in mode 1.
    virtual bool IsSSL() { return sslFlag == 1; }
    virtual CAccountItem& SetcSSL(bool ssl);
    virtual int& GetcSSL() { return sslFlag; }
    virtual CAccountItem& SetcSSLFlag(int mode);
    virtual std::string& GetcServerName() { return cServerName; }
    virtual CAccountItem& SetcServerName(const std::string& name);
    virtual std::string& GetcAccountName() { return cAccountName; }
    virtual CAccountItem& SetcAccountName(const std::string& name);
    // With `different` false: whether the six fields are all equal; with
    // true: whether any differs. Texts compare byte by byte.
    virtual bool isAllTheSame(const CAccountItem& other, bool different) const;
    // A POP or SMTP record is never the same as a plain one.
    virtual bool Compare(const CAccountItem& other, bool different) const;

    bool operator==(const CAccountItem& other) const { return Compare(other, false); }
    bool operator!=(const CAccountItem& other) const { return Compare(other, true); }

protected:
    std::string cAccountName;
    std::string cServerName;
    int port = 0;
    int sslFlag = 0;
    std::string cUserName;
    std::string cPassword;
};
