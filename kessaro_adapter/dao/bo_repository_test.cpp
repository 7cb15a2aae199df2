#include "kessaro_adapter/dao/bo_repository.h"

#include "testing/files/failing_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvn::filedao {
namespace {

using testfiles::FailingAllocation;

struct IdOnly : dao::AbstractBusinessObject {
    explicit IdOnly(std::string id) : AbstractBusinessObject(u"", std::move(id)) {}
    std::string getUri() override { return {}; }
};

// Memory running out at any allocation of an addition (the table growing, a block of
// entries, a key of its own, the parent's list of children) leaves the table as it was: the
// id is neither found nor among its parent's children, every other id keeps its object and
// parent, and the table is cleared, reused and destroyed soundly.
TEST(BORepository, AnAdditionThatRunsOutOfMemoryAnywhereLeavesTheTableWhole) {
    BORepository repository;
    repository.add("R/", std::make_shared<IdOnly>("R/"), BORepository::kNoParent);
    std::vector<std::pair<std::string, dao::BusinessObject>> added;
    const auto idOf = [](int at) { return "R/" + std::to_string(100000 + at) + "/"; };
    for (int at = 0; at < 1100; ++at) {
        const std::string id = idOf(at);
        // Every third one is keyed apart from its object's id, by a key of its own.
        const dao::BusinessObject object = std::make_shared<IdOnly>(at % 3 == 0 ? "~" + id : id);
        for (long succeeding = 0;; ++succeeding) {
            bool failed = false;
            {
                const FailingAllocation failure(succeeding);
                try {
                    repository.add(id, BORepository::hashOf(id), object, "R/");
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
            if (!failed)
                break;
            ASSERT_FALSE(repository.find(id)) << id << " after " << succeeding;
            ASSERT_EQ(repository.getChildren("R/").size(), added.size())
                << id << " after " << succeeding;
        }
        added.emplace_back(id, object);
        ASSERT_EQ(repository.find(id), object);
    }
    const dao::BusinessObjectList children = repository.getChildren("R/");
    ASSERT_EQ(children.size(), added.size());
    for (const auto& [id, object] : added) {
        EXPECT_EQ(repository.find(id), object) << id;
        EXPECT_EQ(repository.getParentId(id), "R/") << id;
    }
    {
        // A removal needs no memory.
        const FailingAllocation failure(0);
        repository.remove(idOf(7));
    }
    EXPECT_EQ(repository.getChildren("R/").size(), added.size() - 1);
    repository.clear();
    EXPECT_FALSE(repository.find(idOf(8)));
    repository.add("R/", std::make_shared<IdOnly>("R/"), BORepository::kNoParent);
    repository.add(idOf(8), std::make_shared<IdOnly>(idOf(8)), "R/");
    EXPECT_EQ(repository.getChildren("R/").size(), 1u);
}

// A tree of the same registrations, removals of subtrees and clearings as the table's,
// told as parents and children.
TEST(BORepository, RandomTreesOfMeetingIdsKeepEveryParentAndChildAsAPlainTreeDoes) {
    // Half the ids start their search in one of two neighbouring places of any table of up
    // to 64 places, so runs are long, wrap at the end of the table and are removed from
    // in every position.
    std::vector<std::string> ids;
    for (int at = 0, meeting = 0; ids.size() < 240; ++at) {
        std::string id = "T/" + std::to_string(at) + "/";
        const std::size_t place = BORepository::hashOf(id) & 63;
        if (place >= 62 && meeting < 120) {
            ++meeting;
            ids.push_back(std::move(id));
        } else if (at % 4 == 0 && ids.size() - meeting < 120) {
            ids.push_back(std::move(id));
        }
    }
    struct Registered {
        dao::BusinessObject object;
        std::string parent;
    };
    std::map<std::string, Registered> model;
    BORepository repository;
    std::uint64_t state = 99;
    const auto next = [&state](std::size_t bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    const auto removeFromModel = [&model](const std::string& id) {
        std::vector<std::string> going = {id};
        for (std::size_t at = 0; at < going.size(); ++at) {
            model.erase(going[at]);
            for (const auto& [each, registered] : model)
                if (registered.parent == going[at])
                    going.push_back(each);
        }
        for (const std::string& each : going)
            model.erase(each);
    };
    const auto expectSame = [&](int step) {
        for (const std::string& id : ids) {
            const auto found = model.find(id);
            ASSERT_EQ(repository.find(id), found == model.end() ? nullptr : found->second.object)
                << "step " << step << ": " << id;
            if (found == model.end())
                continue;
            ASSERT_EQ(repository.getParentId(id), found->second.parent) << step << ": " << id;
            std::vector<const void*> children;
            for (const auto& child : repository.getChildren(id))
                children.push_back(child.get());
            std::vector<const void*> expected;
            for (const auto& [each, registered] : model)
                if (registered.parent == id)
                    expected.push_back(registered.object.get());
            std::sort(children.begin(), children.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(children, expected) << "step " << step << ": children of " << id;
        }
    };
    for (int step = 0; step < 30000; ++step) {
        const std::string& id = ids[next(ids.size())];
        const std::size_t operation = next(1000);
        if (operation < 600) {
            const std::string& parent = ids[next(ids.size())];
            // Some keyed apart from their object's id, some replacing the object of theirs.
            const dao::BusinessObject object =
                std::make_shared<IdOnly>(next(4) == 0 ? "~" + id : id);
            repository.add(id, object, parent);
            if (const auto found = model.find(id); found != model.end())
                found->second.object = object;
            else
                model[id] = {object, parent != id && model.count(parent) ? parent : ""};
        } else if (operation < 990) {
            repository.remove(id);
            removeFromModel(id);
        } else if (operation < 998) {
            expectSame(step);
            if (::testing::Test::HasFatalFailure())
                return;
        } else {
            repository.clear();
            model.clear();
        }
    }
    expectSame(30000);
}

// Ids that differ only in their last character before the closing "/" (there in the high
// bytes of the last eight the hash takes at a step) start their search at places of their
// own: a folder of such names would otherwise make one long run that every look-up walks.
TEST(BORepository, IdsThatDifferOnlyInTheirLastCharacterStartTheirSearchApart) {
    BORepository repository;
    repository.reserveFor(1000);
    for (const std::string stem : {"D:/DATA/ABCDE", "D:/DATA/ABCDEF", "D:/DATA/ABCD"}) {
        std::set<const void*> places;
        for (char last = '0'; last <= 'Z'; ++last)
            places.insert(repository.firstPlaceOf(BORepository::hashOf(stem + last + "/")));
        EXPECT_GT(places.size(), 35u) << stem << " and 43 last characters";
    }
}

// A parent keyed by its object's id, then by a key of its own when given an object of
// another id (or none), then by its object's id again, keeps its children throughout,
// also when memory runs out as it takes its own key.
TEST(BORepository, AParentGivenObjectsOfOtherIdsKeepsItsKeyAndItsChildren) {
    BORepository repository;
    repository.add("A/", std::make_shared<IdOnly>("A/"), BORepository::kNoParent);
    for (const char* child : {"A/B/", "A/C/"})
        repository.add(child, std::make_shared<IdOnly>(child), "A/");
    const auto expectChildren = [&](const dao::BusinessObject& parent, const char* step) {
        EXPECT_EQ(repository.find("A/"), parent) << step;
        const dao::BusinessObjectList children = repository.getChildren("A/");
        ASSERT_EQ(children.size(), 2u) << step;
        EXPECT_EQ(children[0]->getId(), "A/B/") << step;
        EXPECT_EQ(children[1]->getId(), "A/C/") << step;
        EXPECT_EQ(repository.getParent("A/C/"), parent) << step;
        EXPECT_EQ(repository.getParentId("A/B/"), "A/") << step;
    };
    const auto original = repository.find("A/");
    const auto other = std::make_shared<IdOnly>("another id");
    {
        const FailingAllocation failure(0);
        EXPECT_THROW(repository.add("A/", other, BORepository::kNoParent), std::bad_alloc);
    }
    expectChildren(original, "after the failed replacement");
    repository.add("A/", other, BORepository::kNoParent);
    expectChildren(other, "of another id");
    repository.add("A/", nullptr, BORepository::kNoParent);
    EXPECT_FALSE(repository.find("A/"));
    EXPECT_TRUE(repository.hasRegisteredChildren("A/"));
    EXPECT_EQ(repository.getParentId("A/B/"), "A/");
    const auto again = std::make_shared<IdOnly>("A/");
    repository.add("A/", again, BORepository::kNoParent);
    expectChildren(again, "of its own id again");
    repository.remove("A/B/");
    EXPECT_EQ(repository.getChildren("A/").size(), 1u);
    repository.remove("A/");
    EXPECT_FALSE(repository.find("A/C/"));
    EXPECT_FALSE(repository.hasRegisteredChildren("A/"));
}

// A slot keeps the low half of an id's hash: two ids of the same low half (found among
// made-up ids) share their first place in every table and are told apart by their
// characters through growth, removal of either and clearing.
TEST(BORepository, IdsWhoseHashesShareTheirLowHalfAreToldApart) {
    std::map<std::uint32_t, std::string> byLowHalf;
    std::string first, second;
    for (int at = 0; first.empty(); ++at) {
        std::string id = "D:/DATA/F" + std::to_string(at) + "/";
        const auto low = static_cast<std::uint32_t>(BORepository::hashOf(id));
        const auto [known, added] = byLowHalf.emplace(low, id);
        if (!added) {
            first = known->second;
            second = std::move(id);
        }
    }
    ASSERT_NE(BORepository::hashOf(first), BORepository::hashOf(second));
    for (const std::string& removed : {first, second}) {
        BORepository repository;
        repository.add(first, std::make_shared<IdOnly>(first), BORepository::kNoParent);
        EXPECT_FALSE(repository.find(second));
        repository.add(second, std::make_shared<IdOnly>(second), BORepository::kNoParent);
        repository.reserveFor(100000);
        EXPECT_EQ(repository.find(first)->getId(), first);
        EXPECT_EQ(repository.find(second, BORepository::hashOf(second))->getId(), second);
        repository.remove(removed);
        const std::string& kept = removed == first ? second : first;
        EXPECT_FALSE(repository.find(removed)) << removed;
        ASSERT_TRUE(repository.find(kept)) << kept;
        EXPECT_EQ(repository.find(kept)->getId(), kept);
        repository.clear();
        EXPECT_FALSE(repository.find(kept));
    }
}

// A table holds at most three quarters of 2^32 entries: room asked beyond that, however
// far beyond (a count whose sum or quadruple wraps around), is refused before anything is
// allocated, and the table stays as it was.
TEST(BORepository, RoomAskedBeyondTheLimitIsRefusedAndTheTableStaysWhole) {
    constexpr std::size_t kMost = (std::size_t(1) << 32) / 4 * 3;
    const std::size_t beyond[] = {kMost + 1 - 2, std::size_t(1) << 62, SIZE_MAX / 4 + 1,
                                  SIZE_MAX - 1, SIZE_MAX};
    for (const std::size_t more : beyond) {
        BORepository repository;
        repository.add("A/", std::make_shared<IdOnly>("A/"), BORepository::kNoParent);
        repository.add("A/B", std::make_shared<IdOnly>("A/B"), "A/");
        EXPECT_THROW(repository.reserveFor(more), std::length_error) << more;
        EXPECT_EQ(repository.find("A/B")->getId(), "A/B") << more;
        EXPECT_EQ(repository.getChildren("A/").size(), 1u) << more;
        repository.add("A/C", std::make_shared<IdOnly>("A/C"), "A/");
        EXPECT_EQ(repository.getChildren("A/").size(), 2u) << more;
    }
    // An empty table asked for the most a count can say.
    BORepository empty;
    EXPECT_THROW(empty.reserveFor(SIZE_MAX), std::length_error);
    EXPECT_FALSE(empty.find("A/"));
}

} // namespace
} // namespace tvn::filedao
