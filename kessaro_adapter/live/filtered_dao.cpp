/*
 * Narrows another DAO's walk to the objects at or below one folder. Each iterator wraps a position
 * in the full walk and moves past rejected objects both when built and after every step, so it
 * rests on an accepted object or on the end.
 */
#include "kessaro_adapter/live/filtered_dao.h"

#include "kessaro_adapter/tools/file_system_tools.h"

namespace tvn::live {

FilteredDaoIterator::FilteredDaoIterator(std::shared_ptr<filedao::IFileDao> dao,
                                         dao::DaoIterator current, dao::DaoIterator end,
                                         std::u16string root)
    : dao(std::move(dao)), position(std::move(current)), end(std::move(end)), root(std::move(root)) {
    skipRejected();
}

void FilteredDaoIterator::skipRejected() {
    while (position != end) {
        const dao::BusinessObject object = *position;
        // An empty object is rejected too, so an empty current() can only mean the end.
        if (object && tools::FileSystemTools::isSameOrAncestor(root, dao->getLocalPath(object)))
            return;
        ++position;
    }
}

dao::BusinessObject FilteredDaoIterator::current() {
    return position != end ? *position : nullptr;
}

dao::IDaoIterator& FilteredDaoIterator::next() {
    if (position != end) {
        ++position;
        skipRejected();
    }
    return *this;
}

bool FilteredDaoIterator::equals(IDaoIterator& other) {
    // Compares objects, not positions: a walk that is used up gives null, as does the one from
    // end(), and so the two are equal.
    return current() == other.current();
}

FilteredDao::FilteredDao(std::shared_ptr<filedao::IFileDao> filtered, std::u16string root)
    : AbstractFileDaoDecorator(filtered), filtered(std::move(filtered)), root(std::move(root)) {}

dao::DaoIterator FilteredDao::begin() {
    return dao::DaoIterator(
        std::make_shared<FilteredDaoIterator>(filtered, filtered->begin(), filtered->end(), root));
}

dao::DaoIterator FilteredDao::end() {
    return dao::DaoIterator(
        std::make_shared<FilteredDaoIterator>(filtered, filtered->end(), filtered->end(), root));
}

} // namespace tvn::live
