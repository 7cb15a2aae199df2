#include "tessaro/store/sqlite_db.h"

#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace tvnDB;
using namespace store_test;

constexpr int skipped = 77;

// How the disk runs out of room under the store.
enum class FullDisk { SmallFileSystem, FileSizeLimit };

// A small file system of the child's own, in a mount namespace of its own so
// that nobody else sees it; false where this process may not mount.
bool MountSmallFileSystem(const std::string& where) {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", where.c_str(), "tmpfs", 0, "size=8m") == 0;
}

// Takes all but `spare` bytes of the file system's room.
bool FillUpTo(const std::string& filler, std::uint64_t spare) {
    struct statvfs room {};
    if (::statvfs(filler.substr(0, filler.rfind('/')).c_str(), &room) != 0)
        return false;
    const std::uint64_t available = std::uint64_t{room.f_bavail} * room.f_frsize;
    if (available <= spare)
        return true;
    const int file = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (file < 0)
        return false;
    std::vector<char> block(64 * 1024, 'f');
    for (std::uint64_t left = available - spare; left > 0;) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        const ssize_t written = ::write(file, block.data(), size);
        if (written <= 0)
            break;
        left -= static_cast<std::uint64_t>(written);
    }
    ::close(file);
    return true;
}

CSuperItem MailWithBody(const std::u16string& id, std::size_t bodySize) {
    CSuperItem mail = Mail(id, u"f1");
    dynamic_cast<CMailItem*>(mail.GetItem())->SetcBody(std::u16string(bodySize, u'b'));
    return mail;
}

std::string AttachmentBytes(CSQLLiteDB_v40& store, const std::u16string& id) {
    SuperItemList rows;
    store.GetAttachedList(rows, u"m1", 1);
    for (CSuperItem& row : rows) {
        if (row.GetId() == id)
            return dynamic_cast<CAttachedItem*>(row.GetItem())->GetcData();
    }
    return "no such attachment";
}

// The child's steps; its exit code names the first that went wrong.
int UpdateThenFailOnFullDisk(FullDisk how, const std::string& folder) {
    if (how == FullDisk::SmallFileSystem && !MountSmallFileSystem(folder))
        return skipped;
    const std::u16string path = std::u16string(folder.begin(), folder.end()) + u"/Sync.4.0.db";
    auto opened = std::make_unique<CSQLLiteDB_v40>();
    opened->SetFilePath(path);
    if (opened->Open(0x42, u"secret") != 0)
        return 10;
    CSuperItem mail = Mail(u"m1", u"f1");
    if (opened->InsertItem(&mail) != 0)
        return 11;
    const std::string before = AttachmentBytes(*opened, u"a1");
    const std::string filler = folder + "/filler";
    if (how == FullDisk::SmallFileSystem && !FillUpTo(filler, 256 * 1024))
        return 12;
    struct rlimit previous {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    if (how == FullDisk::FileSizeLimit) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit lowered{512 * 1024, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }

    CSQLLiteDB_v40& store = *opened;
    // A transaction larger than the page cache writes to the file while it
    // runs, so that the insert itself meets the full disk.
    if (store.ExecuteRequest("PRAGMA cache_size = 50;") != 0)
        return 19;
    if (store.beginTransaction() != 0)
        return 13;
    CAttachedItem changed = Attachment(u"a1", u"m1", "a newer version of the attachment");
    if (store.UpdateItem(&changed) != 0)
        return 14;
    CSuperItem large = MailWithBody(u"m2", 4 * 1024 * 1024);
    if (store.InsertItem(&large) == 0)
        return 15; // the disk did not fill up: the test shows nothing
    store.RollBackTransaction();

    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::unlink(filler.c_str());
    opened->Close(0);
    opened = std::make_unique<CSQLLiteDB_v40>();
    opened->SetFilePath(path);
    if (opened->Open(1, u"secret") != 0)
        return 16;
    if (AttachmentBytes(*opened, u"a1") != before)
        return 17; // the old version lost its content
    // The store still takes writes once there is room again.
    CSuperItem later = Mail(u"m3", u"f1");
    if (opened->InsertItem(&later) != 0)
        return 18;
    return 0;
}

int InChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// sqlite may roll a whole transaction back on its own when the disk is full;
// the blob of the version the rollback brings back must still be there.
TEST(StoreFullDisk, ARollbackAfterAFullDiskKeepsTheOldVersionsContent) {
    const struct {
        const char* name;
        FullDisk how;
    } cases[] = {
        {"small file system", FullDisk::SmallFileSystem},
        {"file size limit", FullDisk::FileSizeLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tvn::testfiles::TemporaryFolder folder;
        const std::string where = folder.Narrow("disk");
        std::filesystem::create_directories(where);
        const int result = InChild([&] { return UpdateThenFailOnFullDisk(c.how, where); });
        if (result == skipped) {
            std::printf("[ note ] %s: this process may not mount a file system\n", c.name);
            continue;
        }
        EXPECT_EQ(result, 0) << "the child's step that went wrong";
    }
}

} // namespace
