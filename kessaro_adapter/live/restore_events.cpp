/*
 * Turns the events of restores and deletions into XML for the host. Each toXml lets the base class
 * write its part first and then appends its own children, with status numbers written as names
 * from fixed tables.
 */
#include "kessaro_adapter/live/restore_events.h"

#include <sys/stat.h>

#include <iterator>

#include <tinyxml.h>

#include "kessaro_adapter/engine/exception_event.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/serializable_exception.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::events::basicfs {

namespace {

void appendChild(TiXmlElement& element, const char* name, const std::string& text) {
    tools::appendTextElement(&element, name, text.c_str());
}

} // namespace

// The table is indexed by FsStatus, so both must change together: 5 gives "COPIED", while -1 and 7
// give "UNKNOWN".
const char* fsStatusText(std::int32_t status) {
    static const char* const texts[] = {"COPYING", "FOLDER_NOP", "FILE_OVERWRITE", "FILE_NOT_FOUND",
                                        "DELETED", "COPIED",     "NOT_COPIED"};
    if (status < 0 || status >= static_cast<std::int32_t>(std::size(texts)))
        return "UNKNOWN";
    return texts[status];
}

const char* copyEndStatusText(std::int32_t status) {
    static const char* const texts[] = {"COMPLETE", "INTERRUPTED", "FAILED"};
    if (status < 0 || status >= static_cast<std::int32_t>(std::size(texts)))
        return "UNKNOWN";
    return texts[status];
}

// The cast on a pointer gives null for other exceptions instead of throwing. Without it the
// declared type would choose the constructor, and the code would be lost.
std::shared_ptr<IEvent> failureEvent(const std::exception& failure) {
    if (const auto* coded = dynamic_cast<const tools::SerializableException*>(&failure))
        return std::make_shared<ExceptionEvent>(*coded);
    return std::make_shared<ExceptionEvent>(failure);
}

void CountEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendChild(element, "count", std::to_string(count));
}

void CopyEndEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendChild(element, "status", copyEndStatusText(status));
}

void FsEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendChild(element, "id", id);
    appendChild(element, "status", fsStatusText(status));
    appendChild(element, "uri", uri);
    // While a file is being copied, an earlier one may still stand at the uri, and its size would
    // mislead.
    if (status == COPYING || uri.empty())
        return;
    // The size is a courtesy: a uri that names no regular file, or cannot be read, has none.
    try {
        // Read when the XML is written, not when the event is made. An empty file still gets a
        // dataSize, of 0.
        struct stat entry {};
        if (::stat(tools::toNativePath(tools::fromUtf8(uri)).c_str(), &entry) != 0 ||
            !S_ISREG(entry.st_mode))
            return;
        appendChild(element, "dataSize", std::to_string(static_cast<std::uint64_t>(entry.st_size)));
    } catch (const std::exception&) {
    }
}

} // namespace tvn::events::basicfs
