#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kessaro_adapter/dao/business_objects.h"

namespace tvn::dao {

class IDaoIterator {
public:
    virtual ~IDaoIterator() = default;
    // Empty at the end.
    virtual BusinessObject current() = 0;
    virtual IDaoIterator& next() = 0;
    virtual bool equals(IDaoIterator& other) = 0;
};

// A value over a shared iterator: copies walk together.
class DaoIterator {
public:
    explicit DaoIterator(std::shared_ptr<IDaoIterator> iterator) : iterator(std::move(iterator)) {}
    BusinessObject operator*() const { return iterator->current(); }
    DaoIterator& operator++() {
        iterator->next();
        return *this;
    }
    bool operator!=(const DaoIterator& other) const { return !iterator->equals(*other.iterator); }
    bool operator==(const DaoIterator& other) const { return iterator->equals(*other.iterator); }

private:
    std::shared_ptr<IDaoIterator> iterator;
};

} // namespace tvn::dao

namespace tvn::diskfiledao::detail {

class NullFileDaoIterator : public dao::IDaoIterator {
public:
    dao::BusinessObject current() override { return nullptr; }
    IDaoIterator& next() override { return *this; }
    bool equals(IDaoIterator& other) override { return other.current() == nullptr; }
};

} // namespace tvn::diskfiledao::detail

namespace tvn::options {
class TargetCollection;
}

namespace tvn::filedao {

class AbstractFileDao;

// Visits, at each step, the smallest pending id, so a walk from distinct ids yields
// strictly ascending ids: every folder before its contents. A folder is listed before it
// is handed out, so one that cannot be listed is handed out as the BadFolder it is.
class AbstractFileDaoIterator : public dao::IDaoIterator {
public:
    AbstractFileDaoIterator(AbstractFileDao& dao, const dao::BusinessObjectList& objects,
                            bool filtered);
    dao::BusinessObject current() override { return currentObject; }
    IDaoIterator& next() override;
    bool equals(IDaoIterator& other) override { return other.current() == currentObject; }

protected:
    // The targets of the DAO's rule, read again before each step's children are judged.
    void readTargets();
    bool accepts(const dao::BusinessObject& object);
    // The children of the current object (listed when it was taken, for a folder), the
    // current object no longer pending.
    dao::BusinessObjectList takeCurrentChildren();
    // A child of the current object, pending from the next step on unless it is already.
    void addPending(const dao::BusinessObject& child) { accepted.push_back(child); }
    void takeSmallestPending();

    AbstractFileDao& dao;
    dao::BusinessObject currentObject;
    dao::BusinessObjectList currentChildren;
    bool filtered;

private:
    // Ordered by id in unsigned bytes, a prefix first, from the largest to the smallest: the
    // walk takes from the back, where a folder's children, smaller than anything else
    // pending (unless targets lie inside one another), go all together.
    dao::BusinessObjectList pending;
    // The children added since the last step, in their folder's (ascending) order.
    dao::BusinessObjectList accepted;
    std::shared_ptr<options::TargetCollection> targets;
    // The repository's change mark before every object held here (pending, accepted,
    // currentChildren) was found: while it holds, each is still the registered object of
    // its id, and is taken without looking it up again.
    std::uint64_t registeredMark = 0;

    // Pending unless it is already.
    void insertPending(const dao::BusinessObject& object);
    void addAcceptedChildren();
};

} // namespace tvn::filedao
