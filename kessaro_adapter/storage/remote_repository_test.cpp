/*
 * Checks the tree that caches a storage resource's records by path. Each test fills its own cache
 * through the add calls, changes it with a move, a removal or a replacement, and reads it back
 * through the lookups and child lists. Between them they pin down the exact failure texts, how a
 * path is split into keys, folders that exist only because something lies below them, and what
 * happens to children when their parent is replaced, removed or moved.
 */
#include "kessaro_adapter/storage/remote_repository.h"

#include <gtest/gtest.h>

#include <functional>

namespace tvn::ombrel {
namespace {

FileInfoPtr record(const std::string& id, const std::string& name, bool folder) {
    auto info = std::make_shared<FileInfo>();
    info->id = id;
    info->name = name;
    info->folder = folder;
    info->md5 = folder ? "" : "d41d8cd98f00b204e9800998ecf8427e";
    return info;
}

// Catches std::invalid_argument alone, so a RepositoryDataError or any other exception escapes and
// fails the test. A call that does not throw yields "no failure", which matches none of the
// expected texts.
std::string failureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    return "no failure";
}

TEST(RemoteRepositoryTest, NewCacheAnswersTheTopFolderWithTheRootRecord) {
    RemoteRepository cache;
    // Both spellings of the top folder must give the same built-in record, which no test code has
    // added.
    for (const std::u16string path : {u"", u"/"}) {
        const FileInfoPtr root = cache.getFolder(path);
        EXPECT_EQ(root->id, "0");
        EXPECT_EQ(root->name, "/");
        EXPECT_EQ(root->md5, "0");
        EXPECT_FALSE(root->date.has_value());
        EXPECT_TRUE(root->folder);
    }
}

TEST(RemoteRepositoryTest, LookupFailuresCarryTheirExactTexts) {
    RemoteRepository cache;
    cache.addFolder(u"a", record("1", "a", true));
    cache.addFile(u"a/f.txt", record("f1", "f.txt", false));
    // The calls share one cache and run in table order, so each must fail without changing it. The
    // checks after the loop need "a" and "a/f.txt" still in place after the refused removals, move
    // and add.
    const struct {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[&] { cache.getFile(u""); }, "Can't find file:  is a folder"},
        {[&] { cache.getItem(u"a/b.txt"); }, "Can't find folder PATH:a/b.txt"},
        {[&] { cache.getFile(u"a/b.txt"); }, "Can't find folder PATH:a/b.txt"},
        {[&] { cache.getFolder(u"a/f.txt"); }, "Can't find folder: a/f.txt is a file"},
        {[&] { cache.getFile(u"a"); }, "Can't find file: a is a folder"},
        {[&] { cache.removeItem(u""); }, "Can't find file PATH:"},
        {[&] { cache.removeItem(u"x/y"); }, "Can't find file PATH:x/y"},
        {[&] { cache.getNode(u"q"); }, "Can't find file PATH:q"},
        {[&] { cache.getChildNames(u"q"); }, "Can't find file PATH:q"},
        {[&] { cache.removeFolder(u"a/f.txt"); }, "Can't find folder: a/f.txt is a file"},
        {[&] { cache.moveFolder(u"a", u"a/inner", record("1", "a", true)); },
         "Bad path :a  OR  a/inner"},
        {[&] { cache.addFile(u"z", nullptr); }, "bad data"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(failureText(each.call), each.text);
    // A path of the wrong kind makes the has-calls answer false, where getFolder throws for the
    // same path.
    EXPECT_FALSE(cache.hasFolder(u"a/f.txt"));
    EXPECT_TRUE(cache.hasFile(u"a/f.txt"));
    EXPECT_TRUE(cache.hasFolder(u"a"));
}

TEST(RemoteRepositoryTest, PathsResolveByExactKeysWithOptionalLeadingSlash) {
    RemoteRepository cache;
    cache.addFolder(u"a", record("1", "a", true));
    cache.addFile(u"a/b.txt", record("2", "b.txt", false));
    EXPECT_EQ(cache.getItem(u"/a")->id, "1");
    EXPECT_EQ(cache.getItem(u"a/")->id, "1");
    // Backslashes count as separators in lookups too, so this finds the child "b.txt" of "a".
    EXPECT_EQ(cache.getItem(u"a\\b.txt")->id, "2");
    EXPECT_FALSE(cache.hasFolder(u"A"));
    // The doubled slash leaves an empty key between "a" and "b.txt", and no child has that key.
    EXPECT_FALSE(cache.hasFile(u"a//b.txt"));
}

TEST(RemoteRepositoryTest, ImplicitFolderHasNoRecordUntilAdded) {
    RemoteRepository cache;
    // "x" comes into being only on the way to the file, so its node has a child but no record.
    cache.addFile(u"x/y.txt", record("2", "y.txt", false));
    EXPECT_EQ(cache.getChildNames(u"x"), std::vector<std::u16string>{u"y.txt"});
    // This error derives from std::runtime_error, so code that catches std::invalid_argument for
    // failed lookups does not catch it.
    EXPECT_THROW(cache.getItem(u"x"), RepositoryDataError);
    EXPECT_FALSE(cache.hasFolder(u"x"));
    // The record goes onto the node that is already there, which is why y.txt is still listed
    // afterwards.
    cache.addFolder(u"x", record("1", "x", true));
    EXPECT_TRUE(cache.hasFolder(u"x"));
    EXPECT_EQ(cache.getChildNames(u"x"), std::vector<std::u16string>{u"y.txt"});
}

TEST(RemoteRepositoryTest, ReplacingARecordKeepsChildrenAndOrder) {
    RemoteRepository cache;
    cache.addFolder(u"a", record("1", "a", true));
    cache.addFile(u"a/x", record("2", "x", false));
    cache.addFile(u"a/y", record("3", "y", false));
    // A file record replaces a folder record on the same node. The kind changes, yet the two
    // children stay and keep their order.
    cache.addFile(u"a", record("9", "a", false));
    EXPECT_EQ(cache.getFile(u"a")->id, "9");
    EXPECT_EQ(cache.getChildPaths(u"a"), (std::vector<std::u16string>{u"a/x", u"a/y"}));
    EXPECT_EQ(cache.getChildPaths(u""), (std::vector<std::u16string>{u"a"}));
}

TEST(RemoteRepositoryTest, RemovalsDropWholeSubtrees) {
    RemoteRepository cache;
    cache.addFolder(u"a", record("1", "a", true));
    cache.addFile(u"a/x", record("2", "x", false));
    cache.addFolder(u"b", record("3", "b", true));
    // Removal accepts the leading slash just as lookup does.
    cache.removeFile(u"/a/x");
    EXPECT_TRUE(cache.getChildNames(u"a").empty());
    cache.removeFolder(u"a");
    EXPECT_EQ(cache.getChildNames(u""), std::vector<std::u16string>{u"b"});
}

TEST(RemoteRepositoryTest, MoveFileRekeysUnderTheDestinationLeaf) {
    RemoteRepository cache;
    cache.addFolder(u"a", record("1", "a", true));
    cache.addFile(u"a/x.txt", record("2", "x.txt", false));
    // The edits go to a copy, so the record still held by the cache does not change before the
    // move.
    auto moved = std::make_shared<FileInfo>(*cache.getFile(u"a/x.txt"));
    moved->size = 7;
    moved->shared = true;
    // The record passed in is still named "x.txt"; the name expected below comes from the last
    // part of the destination path.
    cache.moveFile(u"a/x.txt", u"y.txt", moved);
    EXPECT_FALSE(cache.hasFile(u"a/x.txt"));
    const FileInfoPtr now = cache.getFile(u"y.txt");
    EXPECT_EQ(now->name, "y.txt");
    EXPECT_EQ(now->id, "2");
    EXPECT_EQ(now->size, 7);
    EXPECT_TRUE(now->shared);
}

TEST(RemoteRepositoryTest, MoveFolderOntoAnExistingFolderDiscardsItsContents) {
    RemoteRepository cache;
    cache.addFolder(u"src", record("1", "src", true));
    cache.addFile(u"src/k.txt", record("2", "k.txt", false));
    cache.addFolder(u"src/sub", record("3", "sub", true));
    cache.addFolder(u"dst", record("4", "dst", true));
    cache.addFile(u"dst/old.txt", record("5", "old.txt", false));
    // The old contents of "dst" go and those of "src" arrive with their order kept. The record
    // supplies the id "1", while its name "ignored" gives way to "dst".
    cache.moveFolder(u"src", u"dst", record("1", "ignored", true));
    EXPECT_FALSE(cache.hasFolder(u"src"));
    EXPECT_EQ(cache.getFolder(u"dst")->id, "1");
    EXPECT_EQ(cache.getFolder(u"dst")->name, "dst");
    EXPECT_EQ(cache.getChildNames(u"dst"), (std::vector<std::u16string>{u"k.txt", u"sub"}));
    EXPECT_EQ(cache.getFile(u"dst/k.txt")->name, "k.txt");
    // "top" does not exist yet, so the move has to create it on the way to "renamed".
    cache.moveFolder(u"dst/sub", u"top/renamed", record("3", "x", true));
    EXPECT_EQ(cache.getFolder(u"top/renamed")->name, "renamed");
    EXPECT_FALSE(cache.hasFolder(u"dst/sub"));
}

} // namespace
} // namespace tvn::ombrel
