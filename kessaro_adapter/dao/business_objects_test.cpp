#include "kessaro_adapter/dao/business_objects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>

#include "kessaro_adapter/dao/bo_repository.h"
#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::filedao {
namespace {

std::shared_ptr<File> loadedFile(const std::string& id, const std::string& utc,
                                 std::uint64_t size, const std::string& md5) {
    auto file = std::make_shared<File>(u"f", nullptr, id, u"C:/f");
    file->setLastModificationTime(utc, utc);
    file->setFileSize(size);
    file->setMd5(md5);
    file->clearLazy();
    return file;
}

TEST(BusinessObjects, FilesAreTheSameByTimeOrDigestAndAlwaysBySize) {
    struct Case {
        const char* name;
        std::string utcA, utcB;
        std::uint64_t sizeA, sizeB;
        std::string md5A, md5B;
        bool same;
    };
    const std::string md5 = "0123456789abcdef0123456789abcdef";
    const Case cases[] = {
        {"two seconds apart", "20090305T140700", "20090305T140702", 10, 10, "", "", true},
        {"three seconds apart, no digests", "20090305T140700", "20090305T140703", 10, 10, "", "",
         false},
        {"three seconds apart, equal digests", "20090305T140700", "20090305T140703", 10, 10, md5,
         md5, true},
        // Digests on both sides decide: one side may keep the time of its upload.
        {"same time, other digests", "20090305T140700", "20090305T140700", 10, 10, md5,
         "fedcba9876543210fedcba9876543210", false},
        {"two seconds apart, one digest", "20090305T140700", "20090305T140702", 10, 10, md5, "",
         true},
        // A digest is a hexadecimal number: either case of its letters writes it.
        {"same time, one digest in capitals", "20090305T140700", "20090305T140700", 10, 10, md5,
         "0123456789ABCDEF0123456789ABCDEF", true},
        {"same time, other size", "20090305T140700", "20090305T140700", 10, 11, "", "", false},
        {"equal digests, other size", "20090305T140700", "20090305T150000", 10, 11, md5, md5,
         false},
        {"a time that does not parse", "garbage", "20090305T140700", 10, 10, "", "", false},
    };
    for (const Case& c : cases) {
        auto a = loadedFile("C:/F/", c.utcA, c.sizeA, c.md5A);
        auto b = loadedFile("C:/F/", c.utcB, c.sizeB, c.md5B);
        EXPECT_EQ(a->isSame(b), c.same) << c.name;
    }
    auto older = loadedFile("C:/F/", "20090305T140700", 1, "");
    auto newer = loadedFile("C:/F/", "20090305T140701", 1, "");
    EXPECT_TRUE(older->isOlderThan(newer));
    EXPECT_FALSE(newer->isOlderThan(older));
}

// Times given in seconds read as the texts made from them, and compare as those texts
// would, at the edges where a text cannot be made or cannot be read back too.
TEST(BusinessObjects, TimesGivenInSecondsReadAndCompareAsTheirTexts) {
    struct Case {
        const char* name;
        std::int64_t modification, access, creation;
    };
    const Case cases[] = {
        {"plain times", 1236261422, 1236261000, 1236000000},
        {"the first second", 0, 0, 0},
        {"the last second of the year 9999", 253402300799, 1, 1},
        {"the year 10000", 253402300800, 1, 1},
        {"before 1970", -1, 1, 1},
        {"an access time before 1970", 1236261422, -86400, 1},
        {"a creation time no calendar takes", 1236261422, 1, std::int64_t{1} << 62},
    };
    for (const Case& c : cases) {
        auto bySeconds = std::make_shared<File>(u"f", nullptr, "C:/F/", u"C:/f");
        bySeconds->setTimes(c.modification, c.access, c.creation);
        bySeconds->clearLazy();
        std::string utc, local, access, creation;
        try {
            utc = dateTimeText(c.modification, false);
            local = dateTimeText(c.modification, true);
            access = dateTimeText(c.access, false);
            creation = dateTimeText(c.creation, false);
        } catch (const std::exception&) {
            utc = local = access = creation = "not-a-date-time";
        }
        EXPECT_EQ(bySeconds->getLastModificationTimeUtc(), utc) << c.name;
        EXPECT_EQ(bySeconds->getLastModificationTime(), local) << c.name;
        EXPECT_EQ(bySeconds->getLastAccessTime(), access) << c.name;
        EXPECT_EQ(bySeconds->getCreationTime(), creation) << c.name;
        auto byText = loadedFile("C:/F/", utc, 0, "");
        auto again = std::make_shared<File>(u"f", nullptr, "C:/F/", u"C:/f");
        again->setTimes(c.modification, c.access, c.creation);
        again->clearLazy();
        EXPECT_EQ(again->isSame(byText), byText->isSame(loadedFile("C:/F/", utc, 0, "")))
            << c.name;
    }
    // A text set afterwards is the one compared.
    auto file = std::make_shared<File>(u"f", nullptr, "C:/F/", u"C:/f");
    file->setTimes(1236261422, 1, 1);
    file->setLastModificationTime("20200101T000000", "20200101T000000");
    file->clearLazy();
    EXPECT_EQ(file->getLastAccessTime(), "19700101T000001");
    EXPECT_TRUE(file->isSame(loadedFile("C:/F/", "20200101T000000", 0, "")));
}

TEST(BusinessObjects, FoldersAreTheSameOnlyAsFolders) {
    auto folder = std::make_shared<Folder>(u"x", nullptr, "C:/X/", u"C:/x");
    auto other = std::make_shared<BadFolder>(u"x", nullptr, "C:/X/", u"C:/x");
    auto file = loadedFile("C:/X/", "20090305T140700", 1, "");
    EXPECT_TRUE(folder->isSame(other));
    EXPECT_FALSE(file->isSame(folder));
    EXPECT_FALSE(folder->isSame(file));
}

TEST(BusinessObjects, AFolderUriIsNormalisedAndAFileUriIsNot) {
    struct Case {
        std::u16string path;
        std::string uri;
    };
    const Case cases[] = {
        {u"C:/x/./y/../z", "C:/x/z"}, {u"C:/", "C:/"}, {u"", "."}, {u"a/..", "."},
        {u"/usr/./lib/", "/usr/lib"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Folder(u"n", nullptr, "I/", c.path).getUri(), c.uri);
    EXPECT_EQ(File(u"n", nullptr, "I/", u"C:/x/./y/../z").getUri(), "C:/x/./y/../z");
}

TEST(BusinessObjects, AFileIsNamedAsItWasGivenOrElseByTheLastElementOfItsPath) {
    diskfiledao::NullFileDao dao(u"", u"SPFS", nullptr);
    struct Case {
        std::shared_ptr<dao::IBusinessObject> object;
        std::u16string name;
    };
    const Case cases[] = {
        {std::make_shared<File>(&dao, "C:/D/A LONG FILE NAME.TXT/", u"C:/d/a long file name.txt"),
         u"a long file name.txt"},
        {std::make_shared<File>(&dao, "C:/D/\u00C9T\u00C9.TXT/", u"C:/d/\u00e9t\u00e9.txt"),
         u"\u00e9t\u00e9.txt"},
        {std::make_shared<File>(&dao, "C:/D/SUB/", u"C:/d/sub/"), u"sub"},
        {std::make_shared<File>(&dao, "C:/", u"C:/"), u""},
        {std::make_shared<VirtualFile>(&dao, "X/B.TXT/", u"X/b.txt"), u"b.txt"},
        // A name of its own stands, whatever the path says, and so does an empty one.
        {std::make_shared<File>(u"renamed.txt", &dao, "C:/D/A.TXT/", u"C:/d/a.txt"),
         u"renamed.txt"},
        {std::make_shared<File>(u"", &dao, "C:/D/A.TXT/", u"C:/d/a.txt"), u""},
        {std::make_shared<VirtualFile>(u"v", &dao, "X/B.TXT/", u"X/b.txt"), u"v"},
        {std::make_shared<FileRevision>(u"b.txt", &dao, "X/B.TXT/20090305T100000",
                                        u"X/r/b.txt.20090305T100000", nullptr),
         u"b.txt"},
        {std::make_shared<Folder>(u"Data (D:)", &dao, "D:/", u"D:/"), u"Data (D:)"},
        {std::make_shared<dao::Root>(u"HPFS", &dao, ""), u"HPFS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->getName(), c.name) << c.object->getId();
}

TEST(BusinessObjects, EveryWalkedFileIsNamedAsItIsOnDisk) {
    dao::testing::DiskTree tree;
    const std::vector<std::string> names = {"a", "a file of a long name.txt", "\xC3\xA9t\xC3\xA9",
                                            "UPPER.TXT"};
    for (const std::string& name : names)
        tree.file("data/sub/" + name);
    diskfiledao::HostFileDao host(u"HPFS", dao::testing::DiskTree::rule({u"D:/data"}, {}), false,
                                  false);
    std::map<std::string, std::u16string> walked;
    for (dao::DaoIterator at = host.begin(), end = host.end(); at != end; ++at) {
        if (objectAs<File>((*at).get()) != nullptr)
            walked[(*at)->getId()] = (*at)->getName();
    }
    ASSERT_EQ(walked.size(), names.size());
    for (const std::string& name : names) {
        const std::u16string path = u"D:/data/sub/" + tools::fromUtf8(name);
        EXPECT_EQ(walked[host.getIdFromPath(path)], tools::fromUtf8(name)) << name;
    }
}

TEST(BusinessObjects, RevisionsAreKeptNewestFirst) {
    diskfiledao::NullFileDao owner(u"", u"SPFS", nullptr);
    VirtualFile file(u"f", &owner, "C:/F/", u"C:/f");
    file.clearLazy();
    EXPECT_EQ(file.popOldestRevision(), nullptr);
    for (const char* time : {"20090305T100000", "20090305T120000", "20090305T110000"}) {
        auto revision = std::make_shared<FileRevision>(u"f", &owner, std::string("C:/F/") + time,
                                                       u"C:/f", nullptr);
        revision->setLastModificationTime(time, time);
        revision->clearLazy();
        file.addRevision(revision);
    }
    std::vector<std::string> order;
    for (auto at = file.revisionsBegin(); at != file.revisionsEnd(); ++at)
        order.push_back((*at)->getLastModificationTime());
    EXPECT_EQ(order, (std::vector<std::string>{"20090305T120000", "20090305T110000",
                                               "20090305T100000"}));
    EXPECT_EQ(file.getOldestRevision()->getLastModificationTime(), "20090305T100000");
}

TEST(BusinessObjects, ARevisionTellsItsOwnersUriWithoutKeepingItAlive) {
    diskfiledao::NullFileDao dao(u"", u"SPFS", nullptr);
    auto file = std::make_shared<VirtualFile>(u"f", &dao, "C:/F/", u"C:/f");
    file->clearLazy();
    auto revision = std::make_shared<FileRevision>(u"f", &dao, "C:/F/20090305T100000",
                                                   u"C:/r/f.20090305T100000", file);
    revision->setLastModificationTime("20090305T100000", "20090305T100000");
    revision->clearLazy();
    file->addRevision(revision);
    EXPECT_EQ(revision->getUri(), "C:/f");

    const std::weak_ptr<VirtualFile> watched = file;
    file.reset();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(revision->getUri(), "");
}

TEST(Tree, RemovingAKeyRemovesItsSubtreeAndItsLinkFromTheParent) {
    tools::Tree<std::string, int> tree;
    tree.add("a", 1, "<NOPARENT>");
    tree.add("a/b", 2, "a");
    tree.add("a/b/c", 3, "a/b");
    tree.add("a/d", 4, "a");
    tree.add("a/b", 20, "a/d"); // an existing key keeps its parent
    EXPECT_EQ(tree.getParentKey("a/b"), "a");
    EXPECT_EQ(tree.get("a/b"), 20);
    tree.remove("a/b");
    tree.remove("never");
    EXPECT_FALSE(tree.contains("a/b/c"));
    ASSERT_EQ(tree.getChildren("a").size(), 1u);
    EXPECT_EQ(tree.getChildren("a")[0]->key, "a/d");
    EXPECT_EQ(tree.getParentKey("a"), "");
    try {
        tree.linkChild("a", "missing");
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "tools::Tree:  child node not found");
    }
}

TEST(BORepository, ChildrenAreListedOnceAndSortedById) {
    dao::testing::DiskTree disk;
    disk.file("data/b.txt");
    disk.file("data/a.txt");
    diskfiledao::HostFileDao host(u"HPFS", dao::testing::DiskTree::rule({u"D:/data"}, {}), false,
                                  false);
    host.begin();
    const auto first = host.getChildren("D:/DATA/");
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->getId(), "D:/DATA/A.TXT/");
    EXPECT_EQ(host.getFullId(first[0]->getId()), "HPFS:D:/DATA/A.TXT/");
    std::filesystem::remove(disk.native("data/a.txt"));
    EXPECT_EQ(host.getChildren("D:/DATA/").size(), 2u);
    host.getRepository().reloadChildren("D:/DATA/");
    EXPECT_EQ(host.getChildren("D:/DATA/").size(), 2u); // registered objects stay
}

// An object that is only its id.
struct PlainObject : dao::AbstractBusinessObject {
    explicit PlainObject(std::string id) : AbstractBusinessObject(u"", std::move(id)) {}
    std::string getUri() override { return {}; }
};
using Plain = PlainObject;

// A folder's first listing gives its files; what was registered below it before stays
// among its children.
TEST(BORepository, AFoldersFirstListingKeepsTheChildrenRegisteredBeforeIt) {
    dao::testing::DiskTree disk;
    disk.file("data/sub/x.txt");
    diskfiledao::HostFileDao host(u"HPFS", dao::testing::DiskTree::rule({u"D:/data"}, {}), false,
                                  false);
    host.begin();
    ASSERT_TRUE(host.getRepository().find("D:/DATA/SUB/"));
    ASSERT_FALSE(host.getRepository().find("D:/DATA/SUB/X.TXT/"));
    host.getRepository().add("D:/DATA/SUB/GHOST/", std::make_shared<Plain>("D:/DATA/SUB/GHOST/"),
                             "D:/DATA/SUB/");
    std::vector<std::string> ids;
    for (const auto& child : host.getChildren("D:/DATA/SUB/"))
        ids.push_back(child->getId());
    EXPECT_EQ(ids, (std::vector<std::string>{"D:/DATA/SUB/GHOST/", "D:/DATA/SUB/X.TXT/"}));
}

TEST(BORepository, ChildrenAddedOutOfIdOrderComeSortedById) {
    BORepository repository;
    repository.add("P/", std::make_shared<Plain>("P/"), BORepository::kNoParent);
    for (const char* id : {"P/C/", "P/A/", "P/B/"})
        repository.add(id, std::make_shared<Plain>(id), "P/");
    std::vector<std::string> ids;
    for (const auto& child : repository.getChildren("P/"))
        ids.push_back(child->getId());
    EXPECT_EQ(ids, (std::vector<std::string>{"P/A/", "P/B/", "P/C/"}));

    // A listing in byte order is not always in id order: ids are upper-cased.
    dao::testing::DiskTree disk;
    disk.file("data/B.txt");
    disk.file("data/a_.txt");
    diskfiledao::HostFileDao host(u"HPFS", dao::testing::DiskTree::rule({u"D:/data"}, {}), false,
                                  false);
    host.begin();
    const auto listed = host.getChildren("D:/DATA/");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]->getId(), "D:/DATA/A_.TXT/");
    EXPECT_EQ(listed[1]->getId(), "D:/DATA/B.TXT/");
}

// Random registrations, removals, look-ups and clearings of the ids, each look-up (of the
// id, or of every id) checked against a plain map of the same operations; `between` runs
// after each step.
void expectAPlainMapsAnswers(BORepository& repository, const std::vector<std::string>& ids,
                             int steps, std::uint64_t seed, bool everyId,
                             const std::function<void(int)>& between) {
    std::map<std::string, dao::BusinessObject> model;
    std::uint64_t state = seed;
    const auto next = [&state](std::size_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    const auto expectFound = [&](const std::string& id, int step) {
        const auto found = model.find(id);
        ASSERT_EQ(repository.find(id), found == model.end() ? nullptr : found->second)
            << "step " << step << ", id of " << id.size() << " bytes: " << id;
    };
    for (int step = 0; step < steps; ++step) {
        const std::string& id = ids[next(ids.size())];
        const std::size_t operation = next(100);
        if (operation < 45) {
            auto object = std::make_shared<Plain>(id);
            repository.add(id, object, BORepository::kNoParent);
            model[id] = object;
        } else if (operation < 75) {
            repository.remove(id);
            model.erase(id);
        } else if (operation < 99) {
            for (const std::string& each : everyId ? ids : std::vector<std::string>{id}) {
                expectFound(each, step);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        } else if (next(50) == 0) {
            repository.clear();
            model.clear();
        }
        between(step);
    }
    for (const std::string& id : ids)
        expectFound(id, steps);
}

// Nodes are carved from blocks and reused once freed, and ids hashed eight bytes at a
// step: ids of every length up to past two steps, alike but for one byte anywhere (bytes
// above 0x7F too), are registered, replaced, removed, looked up again through the entry
// found last and cleared, and the table answers as a plain map of the same operations.
TEST(BORepository, ManyIdsOfEveryShortLengthAnswerAsAPlainMapThroughReuseAndClearing) {
    std::vector<std::string> ids;
    for (std::size_t length = 0; length <= 17; ++length) {
        const std::string base(length, 'A');
        ids.push_back(base);
        for (std::size_t at = 0; at < length; ++at) {
            for (const char byte : {'B', '\x80', '\xFF'}) {
                std::string id = base;
                id[at] = byte;
                ids.push_back(std::move(id));
            }
        }
    }
    BORepository repository;
    expectAPlainMapsAnswers(repository, ids, 200000, 12345, false, [](int) {});
}

// The repository keys each object by a view of its own id: a replaced object, whose id the
// key viewed, must leave a key that still finds the new one.
TEST(BORepository, AReplacedObjectKeepsItsPlaceItsParentAndItsChildren) {
    BORepository repository;
    repository.add("A/", std::make_shared<Plain>("A/"), BORepository::kNoParent);
    repository.add("A/B/", std::make_shared<Plain>("A/B/"), "A/");
    const auto replacement = std::make_shared<Plain>("A/");
    repository.add("A/", replacement, "ignored");
    repository.add("A/C/", std::make_shared<Plain>("another id"), "A/");
    std::vector<std::shared_ptr<Plain>> filler; // reuses what the first object freed
    for (int i = 0; i < 64; ++i)
        filler.push_back(std::make_shared<Plain>("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"));

    EXPECT_EQ(repository.find("A/"), replacement);
    EXPECT_EQ(repository.getParentId("A/"), "");
    EXPECT_EQ(repository.getParentId("A/B/"), "A/");
    EXPECT_EQ(repository.getParent("A/C/"), replacement);
    EXPECT_EQ(repository.find("A/C/")->getId(), "another id");
    EXPECT_EQ(repository.getChildren("A/").size(), 2u);
    repository.remove("A/");
    EXPECT_FALSE(repository.find("A/B/"));
    EXPECT_FALSE(repository.find("A/C/"));
    EXPECT_FALSE(repository.find("A/"));
}

// The entry found last, and the id missed last, answer the next look-up of their id at
// once: the entry must go with its removal, a replaced object be the one found, and a
// missed id be found once it is added.
TEST(BORepository, WhatTheLastLookUpFoundOrMissedFollowsTheTablesChanges) {
    BORepository repository;
    EXPECT_FALSE(repository.find("A/"));
    repository.add("A/", std::make_shared<Plain>("A/"), BORepository::kNoParent);
    EXPECT_TRUE(repository.find("A/"));
    EXPECT_FALSE(repository.find("A/B/"));
    repository.add("A/B/", std::make_shared<Plain>("A/B/"), "A/");
    ASSERT_TRUE(repository.find("A/B/"));
    repository.remove("A/B/");
    EXPECT_FALSE(repository.find("A/B/"));
    repository.add("A/B/", std::make_shared<Plain>("A/B/"), "A/");
    ASSERT_TRUE(repository.find("A/B/"));
    repository.remove("A/");
    EXPECT_FALSE(repository.find("A/B/"));
    EXPECT_FALSE(repository.find("A/"));

    const auto again = std::make_shared<Plain>("A/B/");
    repository.add("A/B/", again, BORepository::kNoParent);
    EXPECT_EQ(repository.find("A/B/"), again);
    repository.add("A/B/", std::make_shared<Plain>("another id"), BORepository::kNoParent);
    EXPECT_EQ(repository.find("A/B/")->getId(), "another id");
    EXPECT_FALSE(repository.find("another id"));
    repository.clear();
    EXPECT_FALSE(repository.find("A/B/"));
}

// A hash made once by the caller serves its one look-up or addition only: the same
// characters found again, or other characters in the same place, are hashed anew.
TEST(BORepository, AnIdHashedOnceByTheCallerIsFoundAsAnyOtherAndLeavesNoHashBehind) {
    BORepository repository;
    std::vector<std::string> ids;
    for (int at = 0; at < 200; ++at)
        ids.push_back("D:/SOME/LONG/FOLDER/FILE" + std::to_string(1000 + at) + "/");
    for (const std::string& id : ids) {
        EXPECT_FALSE(repository.find(id, BORepository::hashOf(id)));
        const auto object = std::make_shared<Plain>(id);
        repository.add(object->getId(), BORepository::hashOf(id), object, BORepository::kNoParent);
    }
    for (const std::string& id : ids) {
        const std::string copy = id;
        ASSERT_TRUE(repository.find(copy)) << id;
        EXPECT_EQ(repository.find(copy)->getId(), id);
        EXPECT_EQ(repository.find(copy, BORepository::hashOf(copy)), repository.find(id));
    }
    // The characters of one id, looked up with its hash, then changed in place to another's.
    std::string probe = "D:/SOME/LONG/FOLDER/FILE9999/";
    EXPECT_FALSE(repository.find(probe, BORepository::hashOf(probe)));
    for (const std::string& id : ids) {
        ASSERT_EQ(id.size(), probe.size());
        probe.replace(0, probe.size(), id);
        ASSERT_TRUE(repository.find(probe)) << id;
        EXPECT_EQ(repository.find(probe)->getId(), id);
        probe = "D:/SOME/LONG/FOLDER/FILE9999/";
        EXPECT_FALSE(repository.find(probe, BORepository::hashOf(probe)));
    }
}

// Thousands of entries, more than one block of the table's nodes holds, removed in part,
// made again in the freed places, cleared and made again: each id finds its own object,
// parent and children, and what the table no longer holds is let go.
TEST(BORepository, EntriesMadeRemovedAndMadeAgainInTheirThousandsKeepTheirOwnObjects) {
    BORepository repository;
    const auto idOf = [](int folder, int file) {
        return "R/" + std::to_string(folder) + "/" + (file < 0 ? "" : std::to_string(file) + "/");
    };
    const auto fill = [&](int folders, int files) {
        repository.add("R/", std::make_shared<Plain>("R/"), BORepository::kNoParent);
        for (int folder = 0; folder < folders; ++folder) {
            repository.add(idOf(folder, -1), std::make_shared<Plain>(idOf(folder, -1)), "R/");
            for (int file = 0; file < files; ++file)
                repository.add(idOf(folder, file), std::make_shared<Plain>(idOf(folder, file)),
                               idOf(folder, -1));
        }
    };
    const auto expectWhole = [&](int folder, int files) {
        for (int file = 0; file < files; ++file) {
            const auto found = repository.find(idOf(folder, file));
            ASSERT_TRUE(found) << idOf(folder, file);
            EXPECT_EQ(found->getId(), idOf(folder, file));
            EXPECT_EQ(repository.getParentId(idOf(folder, file)), idOf(folder, -1));
        }
    };
    fill(6, 700);
    std::weak_ptr<dao::IBusinessObject> removed = repository.find(idOf(2, 5));
    repository.remove(idOf(2, -1));
    EXPECT_TRUE(removed.expired());
    EXPECT_FALSE(repository.find(idOf(2, 5)));
    for (int file = 0; file < 900; ++file)
        repository.add(idOf(9, file), std::make_shared<Plain>(idOf(9, file)), "R/");
    for (int folder : {0, 1, 3, 4, 5})
        expectWhole(folder, 700);
    for (int file = 0; file < 900; ++file)
        EXPECT_EQ(repository.find(idOf(9, file))->getId(), idOf(9, file));
    EXPECT_EQ(repository.getChildren(idOf(4, -1)).size(), 700u);

    std::weak_ptr<dao::IBusinessObject> cleared = repository.find(idOf(5, 699));
    repository.clear();
    EXPECT_TRUE(cleared.expired());
    EXPECT_FALSE(repository.find(idOf(5, 699)));
    fill(3, 1000);
    for (int folder = 0; folder < 3; ++folder)
        expectWhole(folder, 1000);
    EXPECT_EQ(repository.getChildren("R/").size(), 3u);
}

// Ids that start their search at the same place of the table, or at its neighbours, make
// one run of taken places: removing any of them must leave every other one found, however
// the run wraps, grows or is cleared. Ids sharing the low 12 bits of their hash share the
// first place in any table of up to 4,096 places, which this one stays within.
TEST(BORepository, IdsThatMeetInTheTableAreFoundThroughRemovalsGrowthAndClearing) {
    std::map<std::size_t, std::vector<std::string>> byPlace;
    for (int at = 0; byPlace[0].size() < 10 || byPlace[1].size() < 10 || byPlace[2].size() < 10;
         ++at) {
        std::string id = "D:/FOLDER/F" + std::to_string(at) + "/";
        const std::size_t place = BORepository::hashOf(id) & 0xFFF;
        if (place < 3 && byPlace[place].size() < 10)
            byPlace[place].push_back(std::move(id));
        // Places at the table's very end: the run wraps to its start.
        if (place >= 0xFFE && byPlace[place].size() < 4)
            byPlace[place].push_back(std::move(id));
    }
    std::vector<std::string> ids;
    for (auto& [place, some] : byPlace)
        ids.insert(ids.end(), some.begin(), some.end());
    for (int at = 0; at < 40; ++at)
        ids.push_back("D:/OTHER/" + std::to_string(at) + "/");

    BORepository repository;
    // Grown now and then while ids meet.
    expectAPlainMapsAnswers(repository, ids, 20000, 777, true, [&repository](int step) {
        if (step % 2000 == 0)
            repository.reserveFor(static_cast<std::size_t>(step / 10));
    });
}

// Different ids of one hash are told apart by their characters.
TEST(BORepository, IdsOfOneHashAreToldApart) {
    BORepository repository;
    const std::size_t hash = 42;
    std::vector<std::string> ids;
    for (int at = 0; at < 20; ++at)
        ids.push_back("SAME/" + std::to_string(at) + "/");
    for (const std::string& id : ids) {
        EXPECT_FALSE(repository.find(id, hash)) << id;
        repository.add(id, hash, std::make_shared<Plain>(id), BORepository::kNoParent);
    }
    for (const std::string& id : ids) {
        ASSERT_TRUE(repository.find(id, hash)) << id;
        EXPECT_EQ(repository.find(id, hash)->getId(), id);
    }
    const auto replacement = std::make_shared<Plain>(ids[7]);
    repository.add(ids[7], hash, replacement, BORepository::kNoParent);
    EXPECT_EQ(repository.find(ids[7], hash), replacement);
    EXPECT_FALSE(repository.find("SAME/20/", hash));
}

// The parent an addition found last and the entry a look-up found last are held while the
// table grows under them, and a subtree removed and made again comes back whole, in order.
TEST(BORepository, EntriesHeldWhileTheTableGrowsAndSubtreesMadeAgainKeepTheirLinks) {
    BORepository repository;
    repository.add("R/", std::make_shared<Plain>("R/"), BORepository::kNoParent);
    repository.add("R/P/", std::make_shared<Plain>("R/P/"), "R/");
    const auto childOf = [](const char* parent, int at) {
        return std::string(parent) + std::to_string(100000 + at) + "/";
    };
    for (int at = 0; at < 3000; ++at) {
        // Each child of R/P/ between many other ids: the table grows several times meanwhile.
        repository.add(childOf("R/P/", at), std::make_shared<Plain>(childOf("R/P/", at)), "R/P/");
        ASSERT_TRUE(repository.find(childOf("R/P/", at)));
        for (int other = 0; other < 3; ++other) {
            const std::string id = childOf("R/Q/", at * 3 + other);
            repository.add(id, std::make_shared<Plain>(id), "R/");
        }
        repository.add(childOf("R/P/", at), std::make_shared<Plain>(childOf("R/P/", at)), "R/P/");
    }
    const auto expectChildren = [&](int count) {
        const auto children = repository.getChildren("R/P/");
        ASSERT_EQ(children.size(), static_cast<std::size_t>(count));
        for (int at = 0; at < count; ++at) {
            EXPECT_EQ(children[at]->getId(), childOf("R/P/", at));
            EXPECT_EQ(repository.getParentId(childOf("R/P/", at)), "R/P/");
        }
    };
    expectChildren(3000);
    EXPECT_EQ(repository.getChildren("R/").size(), 9001u);

    repository.remove("R/P/");
    EXPECT_FALSE(repository.find(childOf("R/P/", 5)));
    EXPECT_EQ(repository.getChildren("R/").size(), 9000u);
    repository.add("R/P/", std::make_shared<Plain>("R/P/"), "R/");
    for (int at = 0; at < 500; ++at)
        repository.add(childOf("R/P/", at), std::make_shared<Plain>(childOf("R/P/", at)), "R/P/");
    expectChildren(500);
    EXPECT_EQ(repository.getParentId("R/P/"), "R/");
    EXPECT_EQ(repository.find(childOf("R/Q/", 8999))->getId(), childOf("R/Q/", 8999));

    repository.clear();
    EXPECT_FALSE(repository.find("R/"));
    EXPECT_FALSE(repository.find(childOf("R/Q/", 0)));
    repository.add("R/", std::make_shared<Plain>("R/"), BORepository::kNoParent);
    repository.add("R/P/", std::make_shared<Plain>("R/P/"), "R/");
    for (int at = 0; at < 700; ++at)
        repository.add(childOf("R/P/", at), std::make_shared<Plain>(childOf("R/P/", at)), "R/P/");
    expectChildren(700);
    EXPECT_EQ(repository.getChildren("R/").size(), 1u);
}

} // namespace
} // namespace tvn::filedao
