/*
 * Keeps the declined campaign ids in a text file and answers whether an id is among them. Storing
 * an id first runs the lookup, and only an id not found leads to a second opening that appends its
 * line. No content is cached between calls, so a lookup always reflects what is on disk.
 */
#include "tessaro/update/campaign_store.h"

#include "platform/places/places.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/file_descriptor.h"
#include "tessaro/toolbox/trace_log.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string Line(int id) { return IntToString(id) + "\n"; }

// Opened for reading and appending, created empty when missing; a link
// standing at the path is never followed.
FileDescriptor OpenStore(const std::u16string& path) {
    if (path.empty())
        return FileDescriptor();
    return FileDescriptor(::open(platform::ToLinuxPath(path).c_str(),
                                 O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
}

bool ReadAll(int handle, std::string& text) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ReadFully(handle, buffer, sizeof buffer);
        if (count < 0)
            return false;
        text.append(buffer, static_cast<std::size_t>(count));
        // A short read marks the end of the file. A file of exactly 4096 bytes takes a second
        // round, which reads 0 bytes and ends the loop.
        if (static_cast<std::size_t>(count) < sizeof buffer)
            return true;
    }
}

// Ids match as whole lines: 5 is not found in a file holding 15 or 50.
bool HoldsLine(const std::string& text, const std::string& line) {
    // The line feed ending the searched line rules out 50 when looking for 5, and the one put in
    // front rules out 15. The first line has none before it, hence the separate test at the start.
    return text.starts_with(line) || text.find("\n" + line) != std::string::npos;
}

} // namespace

int CMarketingCampainStorage::isStoreId(int id, bool& found) {
    TraceWrite(30, u"CMarketingCampainStorage::isStoreId <%d>", id);
    // Cleared before anything can fail, so a caller that ignores the result reads "not stored".
    found = false;
    const FileDescriptor file = OpenStore(cPath);
    if (!file.IsOpen())
        return 1;
    std::string text;
    if (!ReadAll(file.Get(), text))
        return 1;
    found = HoldsLine(text, Line(id));
    return 0;
}

int CMarketingCampainStorage::StoreId(int id) {
    TraceWrite(30, u"CMarketingCampainStorage::StoreId <%d>", id);
    bool found = false;
    if (isStoreId(id, found) != 0)
        return 1;
    if (found)
        return CodeCampaignAlreadyStored;
    FileDescriptor file = OpenStore(cPath);
    if (!file.IsOpen())
        return 1;
    const std::string line = Line(id);
    const bool written = WriteFully(file.Get(), line.data(), line.size()) == line.size();
    // Closing is part of the result, since a write error may show up only then.
    return written && file.Close() ? 0 : 1;
}

std::u16string CMarketingCampainStorage::CurrentProfileFile() {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    if (manager == nullptr)
        return {};
    tvnSync::IProfile* profile = nullptr;
    // The empty path returned here makes OpenStore give back a closed descriptor, so the store's
    // calls return 1.
    if (manager->GetCurrentProfile(profile) != 0 || profile == nullptr)
        return {};
    return manager->GetRootProfilePath() + u"\\" + profile->GetName() + u"\\mcs.dat";
}
