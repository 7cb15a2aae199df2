/*
 * Pins down shared texts whose exact blanks and column order matter, and checks that the combo box
 * message is a registered window message.
 */
#include "tessaro/toolbox/program_constants.h"

#include "platform/ui/core/registered_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace program_constants;

TEST(ProgramConstants, PunctuationSampleKeepsItsThirtyCharactersAndBlankRuns) {
    // Written as code units so that each blank in a run can be counted; with no terminating zero,
    // std::size is exactly 30.
    const char16_t expected[] = {0x20, 0x26, 0x20, 0x22, 0x28, 0x2D, 0x20, 0x5F, 0x20, 0x20,
                                 0x3D, 0x29, 0x24, 0x20, 0x2A, 0x20, 0x21, 0x3A, 0x2C, 0x3B,
                                 0x3F, 0x2E, 0x2F, 0x20, 0x20, 0x20, 0x20, 0x20, 0x2B, 0x5C};
    EXPECT_EQ(PunctuationSampleText, std::u16string_view(expected, std::size(expected)));
}

TEST(ProgramConstants, SummaryColumnListsBeginTheFullLists) {
    EXPECT_EQ(MailColumns, PostColumns);
    EXPECT_NE(MailColumns.find("idParent,  read"), std::string_view::npos);
    const struct {
        std::string_view summary;
        std::string_view full;
    } pairs[] = {
        {MailListColumns, MailColumns},
        {PostListColumns, PostColumns},
        {AttachmentListColumns, AttachmentColumns},
        {FileListColumns, FileColumns},
        {TaskListColumns, TaskColumns},
    };
    for (const auto& pair : pairs) {
        EXPECT_TRUE(pair.full.starts_with(pair.summary)) << pair.summary;
        const std::string_view rest = pair.full.substr(pair.summary.size());
        // Blanks are skipped because the file list stops at "cName" where the full list goes on
        // with " , cData"; a summary cut inside a column name would meet a letter here.
        EXPECT_EQ(rest.substr(rest.find_first_not_of(' '), 1), ",") << "ends at a whole column";
    }
}

TEST(ProgramConstants, ComboSelectionMessageIsRegisteredByName) {
    const UINT message = ComboSelEndOkMessage();
    // Registered window messages lie in 0xC000 to 0xFFFF.
    EXPECT_GE(message, 0xC000u);
    EXPECT_LE(message, 0xFFFFu);
    // Names are matched without regard to case, so this returns the same id.
    EXPECT_EQ(message, RegisterWindowMessageW(u"comboselendok"));
}

} // namespace
