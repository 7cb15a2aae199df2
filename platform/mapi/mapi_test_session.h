/*
 * Builds and installs a profile, starts MAPI and logs on before each test, then undoes those steps
 * in reverse order afterwards. Tests open objects by entry id, usually one from profile_ or a
 * saved store id, and read or change them with the static helpers. The readers copy values out of
 * MAPI's buffers and free those buffers before returning, so results outlive the table or object
 * they came from. The writers set a property or a stream but do not save the object, so a test
 * that needs saved changes must do that itself.
 */
#pragma once

// A logged-on session over the standard fixture profile, for the stand-in's
// own tests, with small readers that keep the tests short.

#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::mapi::testing {

class MapiSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        profile_ = ProfileBuilder::StandardProfile();
        profile_.SetTime(1700000000);
        InstallProfile(profile_.State());
        ASSERT_EQ(MAPIInitialize(nullptr), S_OK);
        ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr,
                              MAPI_USE_DEFAULT | MAPI_EXTENDED | MAPI_NEW_SESSION | MAPI_UNICODE,
                              &session_),
                  S_OK);
        unicodeStore_ = profile_.Stores()[0];
        eightBitStore_ = profile_.Stores()[1];
        publicStore_ = profile_.Stores()[2];
    }

    void TearDown() override {
        // gtest runs TearDown even when an ASSERT in SetUp has failed, so session_ can still be
        // null here.
        if (session_) {
            session_->Logoff(0, 0, 0);
            session_->Release();
        }
        MAPIUninitialize();
        InstallProfile(nullptr);
    }

    // Opens an object of the profile by id; the caller releases it.
    template <typename Interface>
    Interface* Open(const EntryIdBytes& id, ULONG flags = MAPI_BEST_ACCESS) {
        ULONG type = 0;
        LPUNKNOWN object = nullptr;
        // OpenEntry takes a non-const entry id pointer, so it is handed a copy and not the
        // caller's id.
        EntryIdBytes copy = id;
        const HRESULT result = session_->OpenEntry(static_cast<ULONG>(copy.size()),
                                                   reinterpret_cast<LPENTRYID>(copy.data()), nullptr,
                                                   flags, &type, &object);
        EXPECT_EQ(result, S_OK);
        // No QueryInterface happens here, so Interface must be the type this entry id really opens
        // as. A failed open marks the test as failed but lets it go on.
        return reinterpret_cast<Interface*>(object);
    }

    // Every row of a table with these columns, as the stand-in holds values.
    static std::vector<std::vector<Property>> Rows(LPMAPITABLE table, std::vector<ULONG> columns) {
        SPropTagArray* tags = nullptr;
        MAPIAllocateBuffer(CbNewSPropTagArray(static_cast<ULONG>(columns.size())),
                           reinterpret_cast<void**>(&tags));
        tags->cValues = static_cast<ULONG>(columns.size());
        for (size_t i = 0; i < columns.size(); ++i)
            tags->aulPropTag[i] = columns[i];
        LPSRowSet rows = nullptr;
        EXPECT_EQ(HrQueryAllRows(table, tags, nullptr, nullptr, 0, &rows), S_OK);
        MAPIFreeBuffer(tags);
        std::vector<std::vector<Property>> result;
        for (ULONG r = 0; rows && r < rows->cRows; ++r) {
            std::vector<Property> row;
            for (ULONG c = 0; c < rows->aRow[r].cValues; ++c) {
                Property value;
                const SPropValue& source = rows->aRow[r].lpProps[c];
                // A column the row cannot supply arrives as PT_ERROR with a code. Keeping the code
                // as a LONG holds that column's place in the row.
                if (PROP_TYPE(source.ulPropTag) == PT_ERROR)
                    value = {source.ulPropTag, LONG(source.Value.err)};
                else
                    EXPECT_TRUE(ToProperty(source, value));
                row.push_back(value);
            }
            result.push_back(row);
        }
        FreeProws(rows);
        return result;
    }

    // Copies one value by the type in its tag. Strings and binaries are duplicated, so the result
    // stays valid once the MAPI buffer is freed. A type not listed returns false with just the tag
    // set.
    static bool ToProperty(const SPropValue& source, Property& value) {
        value.tag = source.ulPropTag;
        switch (PROP_TYPE(source.ulPropTag)) {
        case PT_LONG:
            value.data = source.Value.l;
            return true;
        case PT_BOOLEAN:
            value.data = source.Value.b != 0;
            return true;
        case PT_UNICODE:
            value.data = std::u16string(source.Value.lpszW);
            return true;
        case PT_STRING8:
            value.data = std::string(source.Value.lpszA);
            return true;
        case PT_BINARY:
            value.data = EntryIdBytes(source.Value.bin.lpb, source.Value.bin.lpb + source.Value.bin.cb);
            return true;
        case PT_SYSTIME:
            // The high half is widened before the shift: high 1 and low 5 give 4294967301.
            value.data = LONGLONG((ULONGLONG(source.Value.ft.dwHighDateTime) << 32) |
                                  source.Value.ft.dwLowDateTime);
            return true;
        default:
            return false;
        }
    }

    // One property through HrGetOneProp, or std::monostate when it fails.
    static PropertyData Read(LPMAPIPROP object, ULONG tag) {
        LPSPropValue value = nullptr;
        if (HrGetOneProp(object, tag, &value) != S_OK)
            return {};
        Property property;
        ToProperty(*value, property);
        MAPIFreeBuffer(value);
        return property.data;
    }

    static HRESULT Write(LPMAPIPROP object, ULONG tag, const std::u16string& text) {
        SPropValue value{};
        value.ulPropTag = tag;
        // Cuts each UTF-16 unit to its low byte, which leaves ASCII text unchanged.
        std::string narrow(text.begin(), text.end());
        std::u16string wide = text;
        if (PROP_TYPE(tag) == PT_UNICODE)
            value.Value.lpszW = wide.data();
        else
            value.Value.lpszA = narrow.data();
        return HrSetOneProp(object, &value);
    }

    static HRESULT WriteLong(LPMAPIPROP object, ULONG tag, LONG number) {
        SPropValue value{};
        value.ulPropTag = tag;
        value.Value.l = number;
        return HrSetOneProp(object, &value);
    }

    static std::string StreamText(LPMAPIPROP object, ULONG tag) {
        LPUNKNOWN unknown = nullptr;
        // The marker lets a test tell a property that does not open from an empty stream, which
        // gives an empty string.
        if (object->OpenProperty(tag, &IID_IStream, 0, 0, &unknown) != S_OK)
            return "<none>";
        auto* stream = reinterpret_cast<IStream*>(unknown);
        std::string text;
        char buffer[7];
        ULONG read = 0;
        while (stream->Read(buffer, sizeof(buffer), &read) == S_OK && read > 0)
            text.append(buffer, read);
        stream->Release();
        return text;
    }

    // A failing ASSERT returns from this helper only, and the calling test continues. With commit
    // false the stream is released without a Commit.
    static void StreamWrite(LPMAPIPROP object, ULONG tag, const std::string& bytes, bool commit) {
        LPUNKNOWN unknown = nullptr;
        ASSERT_EQ(object->OpenProperty(tag, &IID_IStream, 1, MAPI_CREATE | MAPI_MODIFY, &unknown), S_OK);
        auto* stream = reinterpret_cast<IStream*>(unknown);
        ULONG written = 0;
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
        if (commit) {
            ASSERT_EQ(stream->Commit(0), S_OK);
        }
        stream->Release();
    }

    // Points into id without copying, so id must outlive the result and must not be resized
    // meanwhile.
    static SBinary AsBinary(EntryIdBytes& id) {
        return SBinary{static_cast<ULONG>(id.size()), id.data()};
    }

    ProfileBuilder profile_;
    LPMAPISESSION session_ = nullptr;
    EntryIdBytes unicodeStore_;
    EntryIdBytes eightBitStore_;
    EntryIdBytes publicStore_;
};

} // namespace platform::mapi::testing
