#pragma once

// A request mapper over entries written by the test, in place of the mapper
// over real items. It refuses what the real one refuses: a selection outside
// the entries, and values before a selection; each list it hands out is a new
// mapper the caller must release, and the count of those still unreleased is
// kept so that tests can see leaks.

#include "tessaro/adaptors/exchange/request_mapper.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct FakeMapperEntry {
    std::int32_t type = 0;
    std::map<int, std::u16string> values;
    std::map<int, std::vector<FakeMapperEntry>> lists;
};

// A recipient with its display name, its SMTP address and the routing type.
FakeMapperEntry FakeRecipient(std::u16string name, std::u16string address);

class FakeRequestMapper : public IRequestMapper {
public:
    // Shared by a mapper and the lists it hands out.
    struct Counters {
        int listsOut = 0;
    };

    explicit FakeRequestMapper(std::vector<FakeMapperEntry> entries,
                               std::shared_ptr<Counters> counters = std::make_shared<Counters>());

    int AddRef() override;
    int Release() override;
    int GetCount() override;
    bool Select(int index) override;
    std::int32_t GetItemType() override;
    bool FindValue(int key, std::u16string* value) override;
    std::u16string GetValue(int key) override;
    IRequestMapper* GetList(int key) override;

    int ListsNotReleased() const { return counters_->listsOut; }

private:
    std::vector<FakeMapperEntry> entries_;
    std::shared_ptr<Counters> counters_;
    int selected_ = -1;
    int references_ = 1;
    bool isList_ = false;
};
