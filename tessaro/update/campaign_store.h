#pragma once

// The campaigns the user declined: "mcs.dat" in the current profile's folder,
// 8-bit text, one id per line as a signed decimal number and a line feed,
// appended in the order they were stored.

#include <string>

inline constexpr int CodeCampaignAlreadyStored = 0x10051;

class IMarketingCampainStorage {
public:
    // 0, 0x10051 when the id is already stored, 1 when the file cannot be opened.
    virtual int StoreId(int id) = 0;
    // 0, or 1 when the file cannot be opened (found stays false). A missing
    // file is created empty.
    virtual int isStoreId(int id, bool& found) = 0;
    virtual ~IMarketingCampainStorage() = default;
};

class CMarketingCampainStorage : public IMarketingCampainStorage {
public:
    // The file's path in its Windows form.
    explicit CMarketingCampainStorage(std::u16string path) : cPath(std::move(path)) {}

    int StoreId(int id) override;
    int isStoreId(int id, bool& found) override;

    // "mcs.dat" in the current profile's folder; empty without a current profile.
    static std::u16string CurrentProfileFile();

private:
    std::u16string cPath;
};
