#pragma once

// An address-book file built for one test, the registry that leads to the
// library, and the Outlook Express address-book source opened on the file.

#include "tessaro/adaptors/oexpress/oe_wab_db.h"

#include "platform/mapi/mapi_profile.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/wab/wab_builder.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace oe_wab_test {

using platform::mapi::EntryIdBytes;
using platform::mapi::PropertyData;
using platform::wab::WabBuilder;

inline std::u16string IdText(const EntryIdBytes& bytes) {
    const std::string hex = platform::mapi::ToHex(bytes);
    return std::u16string(hex.begin(), hex.end());
}

class OeWabFixture : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.Set("XDG_DATA_HOME", folder_.Narrow("data"));
        WabBuilder::ClearFailures();
        WabBuilder::RegisterLibrary();
        pab_ = wab_.PersonalAddressBook();
    }
    void TearDown() override {
        source_.Close();
        WabBuilder::ClearFailures();
    }

    // Saves what the test built and opens the source on that file.
    void OpenSource() {
        ASSERT_TRUE(wab_.Save(file_));
        ASSERT_EQ(source_.Open(file_.u16string()), 0);
    }

    // The address book the source has open, as it stands now.
    WabBuilder Live() const { return WabBuilder(WabBuilder::OpenFile(file_)); }

    static EntryIdBytes Bytes(const std::u16string& id) {
        const tvnDB::CSBinary binary(id);
        return EntryIdBytes(binary.Bytes(), binary.Bytes() + binary.Count());
    }

    std::u16string Text(const std::u16string& id, ULONG tag) const {
        const PropertyData value = Live().Profile().Get(Bytes(id), tag);
        const auto* text = std::get_if<std::u16string>(&value);
        return text != nullptr ? *text : u"<none>";
    }

    // Every item of these kinds under a folder, read in full; the caller frees them.
    tvnDB::ItemList List(const std::u16string& folderId, DWORD kinds, int detail = 1) {
        tvnDB::ItemList list;
        EXPECT_EQ(source_.GetItemList(list, folderId, detail, kinds), 0);
        return list;
    }

    tvn::testfiles::TemporaryFolder folder_;
    tvn::testfiles::ScopedEnvironment environment_;
    platform::ScopedTestRegistry registry_;
    WabBuilder wab_;
    EntryIdBytes pab_;
    std::filesystem::path file_ = folder_.path() / "book.wab";
    tvnDB::COutlookExpressWabDB source_;
};

// Frees a source's list at the end of a scope.
class ListOwner {
public:
    ListOwner(tvnDB::IDB& source, tvnDB::ItemList list) : source_(source), list_(std::move(list)) {}
    ~ListOwner() { source_.FreeList(list_); }
    ListOwner(const ListOwner&) = delete;
    ListOwner& operator=(const ListOwner&) = delete;
    const tvnDB::ItemList& items() const { return list_; }
    size_t size() const { return list_.size(); }
    // The first item of that id; null when none.
    tvnItem::ISynchronizableItem* Find(const std::u16string& id) const {
        for (auto* item : list_)
            if (item->GetcId() == id)
                return item;
        return nullptr;
    }

private:
    tvnDB::IDB& source_;
    tvnDB::ItemList list_;
};

} // namespace oe_wab_test
