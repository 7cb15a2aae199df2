/*
 * Checks the XML that restore and delete events turn into. Each test builds its events directly
 * and passes them through xmlOf, so no queue or store takes part. Events with fixed contents are
 * compared as whole text, while those about files on disk are searched for a fragment, because
 * their uri holds the path of a temporary folder. The last test covers failureEvent, which turns a
 * caught exception into an event.
 */
#include "kessaro_adapter/live/restore_events.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

namespace tvn::events::basicfs {
namespace {

using testing::xmlOf;

TEST(RestoreEvents, WriteTheirTypeAndChildren) {
    struct Case {
        std::shared_ptr<IEvent> event;
        const char* xml;
    };
    // Codes without a name, such as 7 for a copy end or -1 for a file event, must come out as
    // UNKNOWN. An empty uri still gets its element, and markup characters in the id and uri are
    // escaped. No file event here is COPIED, so none of the expected texts has a dataSize.
    const Case cases[] = {
        {std::make_shared<CopyPrepareEvent>(), "<event type=\"copy_prepare\" />"},
        {std::make_shared<CopyBeginEvent>(), "<event type=\"copy_begin\" />"},
        {std::make_shared<CopyInfoEvent>(7), "<event type=\"copy_info\"><count>7</count></event>"},
        {std::make_shared<CopyEndEvent>(COMPLETE), "<event type=\"copy_end\"><status>COMPLETE</status></event>"},
        {std::make_shared<CopyEndEvent>(INTERRUPTED),
         "<event type=\"copy_end\"><status>INTERRUPTED</status></event>"},
        {std::make_shared<CopyEndEvent>(FAILED), "<event type=\"copy_end\"><status>FAILED</status></event>"},
        {std::make_shared<CopyEndEvent>(7), "<event type=\"copy_end\"><status>UNKNOWN</status></event>"},
        {std::make_shared<DeleteBeginEvent>(), "<event type=\"delete_begin\" />"},
        {std::make_shared<DeleteInfoEvent>(3), "<event type=\"delete_info\"><count>3</count></event>"},
        {std::make_shared<DeleteEndEvent>(), "<event type=\"delete_end\" />"},
        {std::make_shared<FsEvent>("D:/A/", FOLDER_NOP, "/nowhere/a"),
         "<event type=\"fs_event\"><id>D:/A/</id><status>FOLDER_NOP</status><uri>/nowhere/a</uri></event>"},
        {std::make_shared<FsEvent>("x", -1, ""),
         "<event type=\"fs_event\"><id>x</id><status>UNKNOWN</status><uri></uri></event>"},
        {std::make_shared<FsEvent>("a&b", NOT_COPIED, "<c>"),
         "<event type=\"fs_event\"><id>a&amp;b</id><status>NOT_COPIED</status><uri>&lt;c&gt;</uri></event>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(xmlOf(*c.event), c.xml);
}

TEST(RestoreEvents, AFinishedFileCarriesItsSizeAndNothingElseDoes) {
    tvn::testfiles::TemporaryFolder folder;
    const std::string file = folder.Write("a.txt", "12345").string();
    // A file beyond 4 GiB, without its blocks.
    const std::string large = folder.Write("large", "").string();
    // Growing the empty file by truncate gives it a length without writing data. 5 << 30 is
    // 5368709120, above the 32-bit limit, so a size cut to 32 bits would show as 1073741824. The
    // LL suffix keeps the shift itself from overflowing an int.
    ASSERT_EQ(::truncate(large.c_str(), (5LL << 30)), 0);
    const auto uriOf = [](const std::string& native) { return tools::toUtf8(tools::toEnginePath(native)); };
    struct Case {
        std::int32_t status;
        std::string uri;
        const char* size;
    };
    // A null size means that dataSize must be absent. Beside the status, the path decides: a
    // folder, a missing file and bytes that are not valid UTF-8 must each give an event without a
    // size, not an exception.
    const Case cases[] = {
        {COPIED, uriOf(file), "<dataSize>5</dataSize>"},
        {COPIED, uriOf(large), "<dataSize>5368709120</dataSize>"},
        {COPYING, uriOf(file), nullptr},
        {COPIED, uriOf(folder.Narrow()), nullptr},
        {COPIED, uriOf(folder.Narrow("missing")), nullptr},
        {COPIED, "\xff\xfe", nullptr},
    };
    for (const Case& c : cases) {
        const std::string xml = xmlOf(FsEvent("id", c.status, c.uri));
        if (c.size != nullptr)
            EXPECT_NE(xml.find(c.size), std::string::npos) << xml;
        else
            EXPECT_EQ(xml.find("dataSize"), std::string::npos) << xml;
    }
}

TEST(RestoreEvents, AFailureBecomesAnExceptionEventWithItsCode) {
    EXPECT_NE(xmlOf(*failureEvent(tools::FileException("Failed to copy file", tools::kDiskFull))).find("code=\"28\""),
              std::string::npos);
    EXPECT_NE(xmlOf(*failureEvent(std::runtime_error("plain"))).find("plain"), std::string::npos);
}

} // namespace
} // namespace tvn::events::basicfs
