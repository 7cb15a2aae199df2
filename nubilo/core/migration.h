#pragma once

// Moving the user's online account to the upgraded service: the terms, the signed
// request to the maker's migration service (verified TLS), the temporary password it
// answers, and the question whether the user could change it.

#include "nubilo/core/base_dlg.h"
#include "nubilo/core/threaded_processor.h"

#include <memory>
#include <mutex>
#include <string>

class OnlineMigrationServiceProcessor : public CThreadedProcessor {
public:
    explicit OnlineMigrationServiceProcessor(const std::u16string& login);
    ~OnlineMigrationServiceProcessor() override;

    int Run() override;
    // The temporary password (8-bit text) when the request answered 200; the status in
    // every case (500 before any request, negative when no status came).
    virtual int DecodeAnswer(std::string& out);
    virtual std::u16string GetLogin() { return login_; }

    const std::string& Query() const { return query_; }

private:
    const std::u16string login_;
    const std::string query_;
    std::mutex lock_;
    std::string answer_;
    int status_ = 500;
    bool done_ = false;
};

// The migration request's query for a login, with the nonce given.
std::string MigrationQuery(const std::u16string& login, int nonce);
// A nonce from 0 to 32767 out of the system's random source.
int MigrationNonce();
// Hex digit pairs to bytes, AES-128 blocks deciphered one by one under the key, the
// clear text up to its first zero byte; empty for anything that does not decode.
std::string DecodeMigrationAnswer(const std::string& hexText, const unsigned char* key);

// The proxy of the user's Internet settings: host and port, empty host for none.
struct MigrationProxy {
    std::string host;
    int port = 0;
};
MigrationProxy ReadMigrationProxy();

class MigrationEULA : public CBaseDlg {
public:
    explicit MigrationEULA(HWND parent);
    void OnInit() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class MigrationPassword : public CBaseDlg {
public:
    MigrationPassword(HWND parent, OnlineMigrationServiceProcessor& worker);
    void OnInit() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void SetTexts();
    OnlineMigrationServiceProcessor& worker_;
};

class MigrationConfirmation : public CBaseDlg {
public:
    explicit MigrationConfirmation(HWND parent);
    void OnInit() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};

namespace nubilo {
// The whole migration: 5, 2, 6 or 7 (see KessaroMigrateDlg).
int RunMigration(const char16_t* login, char* answer, HWND parent);
} // namespace nubilo
