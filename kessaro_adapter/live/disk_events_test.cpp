/*
 * Checks the event kinds by themselves, without an observer: what merging two events gives, when
 * two events are equal and how each is written as text. Merging is called on the earlier event
 * with the later one as its argument, and an empty result means that both are kept. The small
 * helpers build events behind the common base pointer, so different kinds can share one table.
 */
#include "kessaro_adapter/live/disk_events.h"

#include <gtest/gtest.h>

#include <functional>

namespace tvn::live {
namespace {

using EventPtr = std::shared_ptr<IDiskEvent>;

EventPtr New(std::u16string p) { return std::make_shared<DiskEventNew>(std::move(p)); }
EventPtr Modify(std::u16string p) { return std::make_shared<DiskEventModify>(std::move(p)); }
EventPtr Remove(std::u16string p) { return std::make_shared<DiskEventRemove>(std::move(p)); }
EventPtr Nop(std::u16string p) { return std::make_shared<DiskEventNop>(std::move(p)); }
EventPtr Rename(std::u16string o, std::u16string n) {
    return std::make_shared<DiskEventRename>(std::move(o), std::move(n));
}

struct MergeCase {
    const char* name;
    EventPtr earlier;
    EventPtr later;
    EventPtr expected; // empty: the two stay apart
};

TEST(DiskEventsTest, MergesFollowTheTableOfKinds) {
    // The order of a pair matters. Modify a, then Rename a to b gives just the rename, but Rename
    // a to b, then Modify b stays two events. Chains shrink to their ends: a to b, then b to c
    // gives a to c, and a to b, then b removed gives a removed, since b was never reported.
    const MergeCase cases[] = {
        {"created then removed cancel", New(u"C:/a/x.txt"), Remove(u"C:/a/x.txt"), Nop(u"C:/a/x.txt")},
        {"removed then created is a change", Remove(u"C:/a/x.txt"), New(u"C:/a/x.txt"), Modify(u"C:/a/x.txt")},
        {"removed then same leaf elsewhere moved", Remove(u"C:/a/x.txt"), New(u"C:/b/x.txt"),
         Rename(u"C:/a/x.txt", u"C:/b/x.txt")},
        {"removed then other leaf elsewhere", Remove(u"C:/a/x.txt"), New(u"C:/b/y.txt"), nullptr},
        {"removed twice", Remove(u"C:/a"), Modify(u"C:/a"), Remove(u"C:/a")},
        {"renames in a row", Rename(u"a", u"b"), Rename(u"b", u"c"), Rename(u"a", u"c")},
        {"renamed then removed", Rename(u"a", u"b"), Remove(u"b"), Remove(u"a")},
        {"renamed then created at the new path", Rename(u"a", u"b"), New(u"b"), New(u"b")},
        {"rename and its duplicate", Rename(u"a", u"b"), Rename(u"a", u"b"), Rename(u"a", u"b")},
        {"safe save: the original written again stays", Rename(u"a", u"a.bak"), New(u"a"), nullptr},
        {"a change after a rename stays", Rename(u"a", u"b"), Modify(u"b"), nullptr},
        {"unrelated after a rename", Rename(u"a", u"b"), Modify(u"c"), nullptr},
        {"separators count as equal", New(u"C:/a/x"), Modify(u"C:\\a\\x"), New(u"C:/a/x")},
        {"letter case matters", New(u"C:/a/x"), Modify(u"C:/A/x"), nullptr},
        {"created then renamed", New(u"a"), Rename(u"a", u"b"), New(u"b")},
        {"changes combine", Modify(u"a"), Modify(u"a"), Modify(u"a")},
        {"changed then created", Modify(u"a"), New(u"a"), New(u"a")},
        {"changed then removed", Modify(u"a"), Remove(u"a"), Remove(u"a")},
        {"changed then renamed away", Modify(u"a"), Rename(u"a", u"b"), Rename(u"a", u"b")},
        {"changed then renamed onto", Modify(u"b"), Rename(u"a", u"b"), nullptr},
        {"a nop never merges", Nop(u"a"), Nop(u"a"), nullptr},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        const auto merged = one.earlier->merge(one.later);
        if (!one.expected) {
            // The text is built only when the check fails, and then `merged` is not null.
            EXPECT_FALSE(merged) << merged->toString();
            continue;
        }
        ASSERT_TRUE(merged);
        EXPECT_TRUE(merged->equals(one.expected)) << merged->toString();
        // The result must wait as its own kind does: a removal merged with a creation waits as a
        // Modify, not as a removal.
        EXPECT_EQ(merged->delay, one.expected->delay);
    }
}

TEST(DiskEventsTest, EqualityNeedsTheSameKindAndPaths) {
    EXPECT_TRUE(Nop(u"a")->equals(Nop(u"a")));
    EXPECT_FALSE(New(u"a")->equals(Modify(u"a")));
    // The same old path is not enough; the new paths must agree too.
    EXPECT_FALSE(Rename(u"a", u"b")->equals(Rename(u"a", u"c")));
    EXPECT_TRUE(std::make_shared<FinishEvent>()->equals(std::make_shared<FinishEvent>()));
}

TEST(DiskEventsTest, TextsNameTheKindAndQuoteThePaths) {
    EXPECT_EQ(New(u"C:/a")->toString(), "DiskEventNew: path=\"C:/a\"");
    // The texts are compared exactly, and this kind has two spaces after the colon where the
    // others have one.
    EXPECT_EQ(Modify(u"C:/a")->toString(), "DiskEventModify:  path=\"C:/a\"");
    EXPECT_EQ(Remove(u"C:/a")->toString(), "DiskEventRemove: path=\"C:/a\"");
    EXPECT_EQ(Rename(u"a", u"b")->toString(), "DiskEventRename: old=\"a\" new=\"b\"");
    // The UTF-16 path is written as UTF-8, so the single unit U+00E9 becomes the two bytes C3 A9.
    EXPECT_EQ(Nop(u"\u00e9")->toString(), "DiskEventNop: path=\"\xc3\xa9\"");
    EXPECT_EQ(FinishEvent().toString(), "FinishEvent");
}

} // namespace
} // namespace tvn::live
