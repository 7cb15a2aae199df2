/*
 * Deletes one item from each DAO of a list and queues the outcome for each. The work takes two
 * passes: execute first has findIn look for a match in every DAO, keeping the match or the
 * exception under the DAO's index, and then deletes or reports in list order. Null entries are
 * skipped in both passes without an event. Standard exceptions become events and do not leave
 * execute.
 */
#include "kessaro_adapter/live/delete_actions.h"

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/live/copy_actions.h"
#include "kessaro_adapter/live/restore_events.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::restore::basicfs {

namespace status = events::basicfs;

AbstractDeleteAction::AbstractDeleteAction(std::shared_ptr<events::EventQueue> eventQueue,
                                           dao::BusinessObject item,
                                           std::vector<std::shared_ptr<filedao::IFileDao>> daos)
    : eventQueue(std::move(eventQueue)), item(std::move(item)), daos(std::move(daos)) {}

// DAOs are compared by id, so the item itself is the match even through another DAO object with
// the same id. An item that is null, not lazy or without a DAO has no match, which ends as
// FILE_NOT_FOUND.
dao::BusinessObject AbstractDeleteAction::findIn(filedao::IFileDao& target) const {
    const auto* lazy = dynamic_cast<const dao::AbstractLazyBusinessObject*>(item.get());
    if (lazy == nullptr || lazy->getDao() == nullptr)
        return nullptr;
    if (lazy->getDao()->getDaoId() == target.getDaoId())
        return item;
    return target.findCounterpart(item);
}

// Every DAO is searched before any deletes: once the DAO the item was read from has
// deleted it, the item no longer leads to its counterparts.
void AbstractDeleteAction::execute() {
    struct Found {
        dao::BusinessObject match;
        std::exception_ptr failure;
    };
    std::vector<Found> found(daos.size());
    for (std::size_t index = 0; index < daos.size(); ++index) {
        try {
            if (daos[index])
                found[index].match = findIn(*daos[index]);
        } catch (const std::exception&) {
            // Kept, not reported yet, so the search goes on and events still come in list order.
            found[index].failure = std::current_exception();
        }
    }
    for (std::size_t index = 0; index < daos.size(); ++index) {
        if (!daos[index])
            continue;
        try {
            // Rethrown inside this try so that a failed search is reported by the same handler as
            // a failed delete.
            if (found[index].failure)
                std::rethrow_exception(found[index].failure);
            deleteFrom(*daos[index], found[index].match);
        } catch (const std::exception& failure) {
            eventQueue->push(status::failureEvent(failure), false);
        }
    }
}

void AbstractDeleteAction::deleteFrom(filedao::IFileDao& target, const dao::BusinessObject& match) {
    if (!match) {
        eventQueue->push(std::make_shared<status::FsEvent>(item ? item->getId() : std::string(),
                                                           status::FILE_NOT_FOUND, std::string()),
                         false);
        return;
    }
    // DELETED is queued only once this returns; if it throws, execute queues the failure instead.
    // The match must still give its id and path afterwards.
    target.deleteItem(match);
    eventQueue->push(std::make_shared<status::FsEvent>(match->getId(), status::DELETED,
                                                       tools::toUtf8(pathOfItem(*match))),
                     false);
}

} // namespace tvn::restore::basicfs
