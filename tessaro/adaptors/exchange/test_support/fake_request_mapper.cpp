/*
 * Answers lookups from entries held in memory, against the entry last chosen by Select; until a
 * Select succeeds, nothing is found and the type is 0. GetList wraps a copy of the nested entries
 * in a new heap mapper that starts unselected, so its caller must call Select on it as well. The
 * counters are shared with every nested list, so the top mapper sees them all.
 */
#include "tessaro/adaptors/exchange/test_support/fake_request_mapper.h"

FakeRequestMapper::FakeRequestMapper(std::vector<FakeMapperEntry> entries, std::shared_ptr<Counters> counters)
    : entries_(std::move(entries)), counters_(std::move(counters)) {}

int FakeRequestMapper::AddRef() {
    return ++references_;
}

int FakeRequestMapper::Release() {
    // Kept in a local because references_ is gone once a list has deleted itself.
    const int left = --references_;
    if (left == 0 && isList_) {
        --counters_->listsOut;
        delete this;
    }
    // The top mapper lives on the test's stack; reaching 0 there is fine.
    return left;
}

int FakeRequestMapper::GetCount() {
    return static_cast<int>(entries_.size());
}

bool FakeRequestMapper::Select(int index) {
    // A refused index leaves the earlier selection in force.
    if (index < 0 || index >= GetCount())
        return false;
    selected_ = index;
    return true;
}

std::int32_t FakeRequestMapper::GetItemType() {
    return selected_ < 0 ? 0 : entries_[selected_].type;
}

bool FakeRequestMapper::FindValue(int key, std::u16string* value) {
    if (selected_ < 0)
        return false;
    const auto& values = entries_[selected_].values;
    const auto found = values.find(key);
    if (found == values.end())
        return false;
    // A null pointer asks only whether the key is present.
    if (value)
        *value = found->second;
    return true;
}

std::u16string FakeRequestMapper::GetValue(int key) {
    std::u16string value;
    FindValue(key, &value);
    return value;
}

IRequestMapper* FakeRequestMapper::GetList(int key) {
    if (selected_ < 0)
        return nullptr;
    const auto& lists = entries_[selected_].lists;
    const auto found = lists.find(key);
    if (found == lists.end())
        return nullptr;
    auto* list = new FakeRequestMapper(found->second, counters_);
    list->isList_ = true;
    ++counters_->listsOut;
    return list;
}

FakeMapperEntry FakeRecipient(std::u16string name, std::u16string address) {
    FakeMapperEntry entry;
    entry.values = {{114, std::move(name)}, {122, std::move(address)}, {123, u"SMTP"}};
    return entry;
}
