#pragma once

// The texts shown for result codes, message ids and a list of mail-server results.
// RessourceAllocator answers fixed or empty texts; LocalizedAllocator answers from the
// message catalogue in the current language. One provider is registered program-wide at
// start and released at the end. A provider holds no state: any thread may call it.

#include <memory>
#include <string>
#include <vector>

// Context bits above the 17 bits of a result code.
inline constexpr int ErrorContextPopAccount = 0x400000;
inline constexpr int ErrorContextAddressBook = 0x800000;
inline constexpr int ErrorContextItemSync = 0x1000000;
inline constexpr int ErrorContextStoreFile = 0x2000000;
inline constexpr int ErrorContextSmtp = 0x4000000;
inline constexpr int ErrorContextDataSource = 0x20000000;
inline constexpr int ErrorContextDrive = 0x40000000;

inline constexpr int AllocatorAlreadyRegistered = 0x100C7;

// One mail server's answer for the report: 8-bit texts in the ANSI code page.
struct ServerResult {
    std::string name;
    int code = 0;
    std::string answer;
};

class RessourceAllocator {
public:
    virtual ~RessourceAllocator() = default;

    virtual std::u16string GetMessageText(int messageId);
    // Per entry: name, ": ", the code's text, CR LF; then "The server said:" CR LF, the
    // answer and CR LF, or one more CR LF when the server said nothing.
    virtual std::u16string GetErrorReport(const std::vector<ServerResult>& results);
    virtual std::u16string GetErrorText(int code);
    virtual std::u16string GetAddressBookFolderName();
    virtual std::u16string GetSharedContactsFolderName();
};

class LocalizedAllocator : public RessourceAllocator {
public:
    std::u16string GetMessageText(int messageId) override;
    std::u16string GetErrorText(int code) override;
    std::u16string GetAddressBookFolderName() override;
    std::u16string GetSharedContactsFolderName() override;
};

// A second registration is refused (AllocatorAlreadyRegistered): the first provider stays.
int RegisterLocalizedAllocator(std::unique_ptr<RessourceAllocator> provider);
// Null before registration and after release.
RessourceAllocator* GetLocalizedAllocator();
void ReleaseLocalizedAllocator();
