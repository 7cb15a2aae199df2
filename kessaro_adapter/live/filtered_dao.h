#pragma once

// A DAO that shows of another only the part below one folder: its walk is the
// other DAO's walk without the objects outside that folder, in the same order.

#include <memory>
#include <string>

#include "kessaro_adapter/dao/file_dao_decorator.h"

namespace tvn::live {

class FilteredDaoIterator : public dao::IDaoIterator {
public:
    // Walks from `current` to `end` of `dao`'s walk, keeping the objects whose local
    // path is `root` or below it.
    FilteredDaoIterator(std::shared_ptr<filedao::IFileDao> dao, dao::DaoIterator current,
                        dao::DaoIterator end, std::u16string root);
    dao::BusinessObject current() override;
    IDaoIterator& next() override;
    bool equals(IDaoIterator& other) override;

private:
    void skipRejected();

    std::shared_ptr<filedao::IFileDao> dao;
    dao::DaoIterator position;
    dao::DaoIterator end;
    std::u16string root;
};

class FilteredDao : public filedao::AbstractFileDaoDecorator {
public:
    FilteredDao(std::shared_ptr<filedao::IFileDao> filtered, std::u16string root);
    dao::DaoIterator begin() override;
    dao::DaoIterator end() override;

private:
    std::shared_ptr<filedao::IFileDao> filtered;
    std::u16string root;
};

} // namespace tvn::live
