/*
 * Walks the items of a DAO, keeps those that have a size and pass the rule's filters, and adds up
 * their number and bytes. Each item is first written to XML and read back as a property map, which
 * is what the filters judge. Progress goes to the event queue as running totals. A stop from
 * another thread sets a flag under the mutex, which the walk checks before each item, and
 * interrupts the DAO.
 */
#include "kessaro_adapter/sync_engine/size_estimate.h"

#include <charconv>
#include <optional>

#include <tinyxml.h>

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/engine/processor_yield.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::engine {

namespace {

// The whole text as a decimal number, or nothing.
std::optional<std::int64_t> decimal(const std::u16string& text) {
    const std::string narrow = tools::toUtf8(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // from_chars stops at the first character that does not fit, so "12x" parses as 12 but ends
    // early and is rejected, as are empty text and values beyond 64 bits.
    if (error != std::errc() || end != narrow.data() + narrow.size() || narrow.empty())
        return std::nullopt;
    return value;
}

} // namespace

void SizeInfoEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    tools::appendTextElement(&element, "size", std::to_string(size).c_str());
    tools::appendTextElement(&element, "count", std::to_string(count).c_str());
}

SizeEstimatorAction::SizeEstimatorAction(std::shared_ptr<events::EventQueue> eventQueue,
                                         std::shared_ptr<filedao::IFileDao> dao)
    : AbstractEngine(std::move(eventQueue)), dao(std::move(dao)) {}

bool SizeEstimatorAction::isCancelled() {
    std::lock_guard guard(mutex);
    return stopped;
}

void SizeEstimatorAction::stop() {
    {
        // The lock is released before the DAO is interrupted, so the walking thread can read the
        // flag meanwhile.
        std::lock_guard guard(mutex);
        stopped = true;
    }
    dao->interruptDriver();
    dao->interrupt();
}

void SizeEstimatorAction::execute() {
    dbg::CallTracer tracer("tvn::engine::SizeEstimatorAction::execute");
    {
        std::lock_guard guard(mutex);
        // Clears the flag left by an earlier run, as the totals are cleared below.
        stopped = false;
    }
    size = 0;
    count = 0;
    // Gives the host a total even when no file is counted.
    eventQueue->push(std::make_shared<SizeInfoEvent>(0, 0), false);
    // Its destructor pushes the end event on every way out, rethrown exceptions included. A
    // failing push is swallowed there, because an exception leaving a destructor would terminate
    // the program.
    struct EndGuard {
        events::EventQueue& queue;
        ~EndGuard() {
            try {
                queue.push(std::make_shared<SizeEndEvent>(), false);
            } catch (...) {
            }
        }
    } end{*eventQueue};

    const auto rule = dao->getSyncRule();
    try {
        for (dao::DaoIterator at = dao->begin(), last = dao->end(); at != last; ++at) {
            if (isCancelled())
                break;
            const dao::BusinessObject item = *at;
            dao::FileAttributeMap properties;
            try {
                TiXmlElement element("properties");
                dao->toXml(item->getId(), element);
                properties = tools::readChildMap(&element);
            } catch (...) {
                // An item that cannot be described is skipped without ending the walk.
                continue;
            }
            // Items without a size property are not counted.
            const auto sizeText = properties.find(u"size");
            if (sizeText == properties.end())
                continue;
            bool accepted = true;
            if (rule) {
                for (const auto& filter : rule->getFilters()) {
                    // Every filter that is set must accept the item; the first refusal settles it.
                    if (filter && !filter->accept(properties)) {
                        accepted = false;
                        break;
                    }
                }
            }
            if (!accepted)
                continue;
            // Counted before the size is parsed: a file with an unreadable size adds to the count
            // but not to the bytes, and pushes no event itself.
            ++count;
            const auto bytes = decimal(sizeText->second);
            if (!bytes)
                continue;
            size += *bytes;
            eventQueue->pushReplacing(std::make_shared<SizeInfoEvent>(size, count));
            actions::yieldProcessor();
        }
    } catch (const std::exception&) {
        // A walk broken off by a stop is no failure.
        if (!isCancelled())
            throw;
    }
    dbg::startLogLine("size_") << " = " << size;
    dbg::startLogLine("count_") << " = " << count;
}

} // namespace tvn::engine
