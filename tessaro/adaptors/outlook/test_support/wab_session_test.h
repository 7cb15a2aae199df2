/*
 * Gives each address-book test a logged-on session and a source opened on it. SetUp installs the
 * profile, initialises MAPI, logs on and opens the source; TearDown undoes this in reverse. The
 * session is only lent to the source, which does not log off a session it was given, so the
 * fixture logs off and releases it. The helpers add users to the profile and build contacts to
 * insert.
 */
#pragma once

// The address book of an Outlook session on the stand-in profile, opened as
// a source: the fixture the address-book tests share.

#include "platform/mapi/mapi_profile.h"
#include "platform/mapi/mapi_tags.h"
#include "tessaro/adaptors/outlook/wab_db.h"
#include "tessaro/items/contact_item.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tvnDB::outlook_test {

class WabSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        profile_.SetTime(1700000000);
        // The profile must be installed before the logon, which asks for the default profile.
        platform::mapi::InstallProfile(profile_.State());
        ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
        ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_NEW_SESSION,
                              &session_),
                  S_OK);
        pab_ = profile_.PersonalAddressBook();
        source_ = std::make_unique<CWABDB>(session_);
        // The flags 0x41 lack bit 2, with which Open would refuse and close the source again.
        ASSERT_EQ(source_->Open(0x41, u""), 0);
    }

    void TearDown() override {
        // Failures a test has set up are cleared first, so that closing and logging off do not
        // meet them.
        profile_.ClearFailures();
        // The source goes before the session, since it still holds an address book opened from
        // that session.
        source_.reset();
        session_->Logoff(0, 0, 0);
        session_->Release();
        MAPIUninitialize();
        platform::mapi::InstallProfile(nullptr);
    }

    static std::u16string IdText(const platform::mapi::EntryIdBytes& bytes) {
        const std::string hex = platform::mapi::ToHex(bytes);
        return std::u16string(hex.begin(), hex.end());
    }

    platform::mapi::EntryIdBytes AddUser(const platform::mapi::EntryIdBytes& container,
                                         const std::u16string& name,
                                         const std::u16string& address = u"") {
        using platform::mapi::TextProperty;
        platform::mapi::PropertyList properties{TextProperty(PR_DISPLAY_NAME_A, name)};
        // A user without an address gets neither the address nor its type.
        if (!address.empty()) {
            properties.push_back(TextProperty(PR_EMAIL_ADDRESS_A, address));
            properties.push_back(TextProperty(PR_ADDRTYPE_A, u"SMTP"));
        }
        return profile_.AddMailUser(container, properties);
    }

    // The cast holds because the item is created as a contact two lines earlier. An empty parent
    // makes an insert use the default folder.
    static tvnItem::CSuperItem Contact(const std::u16string& first, const std::u16string& last,
                                       const std::u16string& parent = u"") {
        tvnItem::CSuperItem item(tvnItem::kKindContact);
        item.SetcIdParent(parent);
        auto* contact = static_cast<tvnItem::CContactItem*>(item.GetItem());
        contact->SetcFirstName(first);
        contact->SetcLastName(last);
        return item;
    }

    platform::mapi::ProfileBuilder profile_;
    IMAPISession* session_ = nullptr;
    platform::mapi::EntryIdBytes pab_;
    std::unique_ptr<CWABDB> source_;
};

} // namespace tvnDB::outlook_test
