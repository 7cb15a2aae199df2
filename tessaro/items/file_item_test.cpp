/*
 * Checks that SetListedFields and the four separate setters leave a file in the same state and
 * write the same trace. Both ways run on a fresh item under a capture of the same level, once with
 * the trace off and once with it on, and then the recorded operations and the fields are compared.
 */
#include "tessaro/items/file_item.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvnItem {
namespace {

// The operations a trace names, in order, without the time stamps and indents.
std::vector<std::string> TracedOperations(TraceCapture& capture) {
    std::vector<std::string> operations;
    for (const std::string& line : capture.Lines()) {
        // Finds the end of a class name such as CFileItem, then goes back to the blank before it.
        // The text from there on is kept, so what precedes the class name cannot make two traces
        // differ.
        const std::size_t named = line.find("Item::");
        if (named == std::string::npos)
            continue;
        const std::size_t start = line.rfind(' ', named);
        // Without a blank the name starts the line, and the whole line is kept.
        operations.push_back(line.substr(start == std::string::npos ? 0 : start + 1));
    }
    return operations;
}

// The order is that of SetListedFields; another order would make the traces differ.
void SetThroughSetters(CFileItem& file, const std::u16string& parent, const std::u16string& name,
                       std::uint64_t size, const Time64Value& modified) {
    file.SetcIdParent(parent);
    file.SetcName(name);
    file.SetcSize(size);
    file.SetcDateModif(modified);
}

TEST(CFileItemTest, ListedFieldsAreWhatTheSettersSetTracedAsTheyTraceWhenTheTraceIsOn) {
    const std::u16string parent = u"E:\\a folder long enough to be kept on the heap";
    const std::u16string name = u"a name longer than a short string";
    const Time64Value modified(std::int64_t{0x123456789});
    // Level 0 takes the path that writes the fields directly, level 40 the one through the
    // setters.
    for (const int level : {0, 40}) {
        SCOPED_TRACE(level);
        CFileItem listed;
        CFileItem set;
        std::vector<std::string> listedTrace;
        std::vector<std::string> setTrace;
        {
            // Each capture has its own block, so the first has ended before the second begins.
            TraceCapture capture(level);
            listed.SetListedFields(parent, name, 4242, modified);
            listedTrace = TracedOperations(capture);
        }
        {
            TraceCapture capture(level);
            SetThroughSetters(set, parent, name, 4242, modified);
            setTrace = TracedOperations(capture);
        }
        EXPECT_EQ(listedTrace, setTrace);
        // Four setters with two lines each make eight. The count also keeps two empty traces from
        // passing as equal at level 40.
        EXPECT_EQ(listedTrace.size(), level == 0 ? 0u : 8u);
        EXPECT_TRUE(listed.isAllTheSame(&set));
        // Checked against the inputs as well, since two items that are wrong in the same way would
        // still compare equal.
        EXPECT_EQ(listed.GetcIdParent(), parent);
        EXPECT_EQ(listed.GetcName(), name);
        EXPECT_EQ(listed.GetcSize(), 4242u);
        // The size is the file's own, as SetcSize keeps it; the base item's stays as it was.
        EXPECT_EQ(listed.CPyxItem::cSize, set.CPyxItem::cSize);
        EXPECT_EQ(listed.GetcDateModif().Get(), modified.Get());
        EXPECT_EQ(listed.GetcState(), set.GetcState());
    }
}

} // namespace
} // namespace tvnItem
