/*
 * Lays out a small backup store on a temporary disk and runs restore actions on it without an
 * action thread. Tests first place files and revisions under the names the store uses, then fetch
 * objects with item, queue actions on them and call runQueued. Failures and progress end up in the
 * events queue, which the drain methods turn into XML or short summaries. The time zone is set to
 * UTC before the first store is opened.
 */
#include "kessaro_adapter/live/test_support/restore_store.h"

#include <ctime>
#include <regex>

#include "kessaro_adapter/dao/abstract_file_dao.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/live/restore_events.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/path_utilities.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

namespace tvn::restore::testing {

namespace {

// Marks the end of one round in runQueued. It is recognised by its pointer and is not executed
// there.
class MarkerAction : public actions::IAction {
public:
    void execute() override {}
};

// Where the store keeps the PC's "D:/<relative>" (below a serial folder in the edition
// that maps drives to serials).
std::u16string storedPath(const std::u16string& base, const std::string& relative) {
    // An empty relative path gives the folder that stands for the drive itself, which item lists
    // before any folder below it.
    return tools::joinPath(base, tools::pathToUri(tools::fromUtf8("D:/" + relative)));
}

} // namespace

RestoreStore::RestoreStore() {
    // Changing the variable alone is not enough: the C library takes over the new zone when tzset
    // runs.
    environment.Set("TZ", "UTC");
    ::tzset();
    disk.folder("store");
    disk.folder("revisions");
    store = reopen();
}

// Members are destroyed in reverse order of declaration, so this runs after environment only while
// timeZoneReread is declared above it. Declared below, it would read the test's UTC once more.
RestoreStore::TimeZoneReread::~TimeZoneReread() { ::tzset(); }

std::shared_ptr<diskfiledao::VersionnedDeviceFileDao>
RestoreStore::reopen(std::shared_ptr<drivers::IFileDriver> driver) {
    const auto rule = dao::testing::DiskTree::rule({u"D:/src"}, {});
    auto opened = driver ? std::make_shared<diskfiledao::VersionnedDeviceFileDao>(
                               u"D:/store", u"D:/revisions", u"SPFS", rule, std::move(driver), 3)
                         : std::make_shared<diskfiledao::VersionnedDeviceFileDao>(
                               u"D:/store", u"D:/revisions", u"SPFS", rule, false, nullptr, 3);
    // The result is dropped; the call means that the root has been listed once in each store
    // handed out.
    opened->getChildren("");
    return opened;
}

void RestoreStore::backedUpFile(const std::string& relative, const std::string& content,
                                std::int64_t seconds) {
    const std::u16string path = storedPath(u"D:/store", relative);
    testfiles::WriteWholeFile(tools::toNativePath(path), content);
    // The time is set after the content, since writing the file would stamp it with the present
    // time.
    tools::FileSystemTools::setLastWriteTime(path, seconds);
}

void RestoreStore::revision(const std::string& relative, const std::string& content,
                            std::int64_t seconds) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is the leaf.
    // For "src/a.txt" the folder is named "a.txt.~tvnBackupRevisions" and the file in it "a.txt."
    // followed by the time text.
    const std::u16string leaf = tools::fromUtf8(relative.substr(relative.rfind('/') + 1));
    const std::u16string path =
        tools::joinPath(storedPath(u"D:/revisions", relative) + u".~tvnBackupRevisions",
                        leaf + u"." + tools::fromUtf8(filedao::dateTimeText(seconds, true)));
    testfiles::WriteWholeFile(tools::toNativePath(path), content);
    tools::FileSystemTools::setLastWriteTime(path, seconds);
}

dao::BusinessObject RestoreStore::item(const std::string& relative) {
    // Lists every level from the root down before the lookup. For "src/a/b.txt" these are the
    // root, the drive's folder, "src" and "src/a"; the last component is not listed but looked up
    // by its id.
    store->getChildren("");
    store->getChildren(store->getIdFromPath(storedPath(u"D:/store", "")));
    for (std::size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1))
        store->getChildren(store->getIdFromPath(storedPath(u"D:/store", relative.substr(0, slash))));
    return store->findById(store->getIdFromPath(storedPath(u"D:/store", relative)));
}

// Works in rounds, each closed by a marker pushed behind the actions already queued, so pop is not
// called on an empty queue. With two actions of which one queues a third, the rounds run two, one
// and no actions, and the empty round ends the loop.
void RestoreStore::runQueued() {
    for (;;) {
        const auto marker = std::make_shared<MarkerAction>();
        actions->push(marker);
        int ran = 0;
        for (auto action = actions->pop(); action != marker; action = actions->pop()) {
            ++ran;
            try {
                // Only a std::exception becomes an event, and the remaining actions still run;
                // anything else thrown leaves runQueued.
                action->execute();
            } catch (const std::exception& failure) {
                events->push(events::basicfs::failureEvent(failure), false);
            }
        }
        if (ran == 0)
            return;
    }
}

std::vector<std::string> RestoreStore::drainEvents() { return events::testing::drain(*events); }

std::vector<std::string> RestoreStore::drainSummaries() {
    std::vector<std::string> summaries;
    for (const std::string& event : drainEvents())
        summaries.push_back(summaryOf(event));
    return summaries;
}

// An fs_event with status COPIED and a uri ending in "/src/a.txt" becomes "fs_event COPIED a.txt".
// The first type attribute in the text counts, and a text without one is kept whole. Escapes in
// the uri, such as &amp;, stay as they are.
std::string RestoreStore::summaryOf(const std::string& event) {
    static const std::regex type("type=\"([a-z_]+)\"");
    static const std::regex status("<status>([A-Z_]+)</status>");
    static const std::regex uri("<uri>([^<]*)</uri>");
    std::smatch found;
    std::string summary = std::regex_search(event, found, type) ? found[1].str() : event;
    if (std::regex_search(event, found, status))
        summary += " " + found[1].str();
    if (std::regex_search(event, found, uri)) {
        const std::string text = found[1].str();
        if (!text.empty())
            summary += " " + text.substr(text.rfind('/') + 1);
    }
    return summary;
}

} // namespace tvn::restore::testing
