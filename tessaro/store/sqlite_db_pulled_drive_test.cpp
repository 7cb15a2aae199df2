#include "tessaro/store/sqlite_db.h"

#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace tvnDB;
using namespace store_test;
namespace fs = std::filesystem;

// A drive under the store's sqlite file I/O that keeps what was not made
// durable volatile, as a drive's cache does: a file's content lasts once the
// file is flushed, a name (created or removed) once its folder is flushed.
// At the pull whatever did not last is dropped from the real files and every
// later call answers an I/O error, until the drive is mounted again.
//
// The folder's flushes are those sqlite asks for: at the first flush of a
// journal it created, and with a removal that it asks to be made durable.
class PulledDrive {
public:
    explicit PulledDrive(fs::path folder) : folder_(std::move(folder)) {
        real_ = sqlite3_vfs_find(nullptr);
        std::memset(&vfs_, 0, sizeof vfs_);
        vfs_.iVersion = 1;
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.mxPathname = real_->mxPathname;
        vfs_.zName = "pulled-drive";
        vfs_.pAppData = this;
        vfs_.xOpen = &Open;
        vfs_.xDelete = &Delete;
        vfs_.xAccess = &Access;
        vfs_.xFullPathname = &FullPathname;
        vfs_.xDlOpen = [](sqlite3_vfs* vfs, const char* name) {
            return Self(vfs).real_->xDlOpen(Self(vfs).real_, name);
        };
        vfs_.xDlError = [](sqlite3_vfs* vfs, int size, char* message) {
            Self(vfs).real_->xDlError(Self(vfs).real_, size, message);
        };
        vfs_.xDlSym = [](sqlite3_vfs* vfs, void* handle, const char* symbol) {
            return Self(vfs).real_->xDlSym(Self(vfs).real_, handle, symbol);
        };
        vfs_.xDlClose = [](sqlite3_vfs* vfs, void* handle) {
            Self(vfs).real_->xDlClose(Self(vfs).real_, handle);
        };
        vfs_.xRandomness = [](sqlite3_vfs* vfs, int size, char* out) {
            return Self(vfs).real_->xRandomness(Self(vfs).real_, size, out);
        };
        vfs_.xSleep = [](sqlite3_vfs* vfs, int microseconds) {
            return Self(vfs).real_->xSleep(Self(vfs).real_, microseconds);
        };
        vfs_.xCurrentTime = [](sqlite3_vfs* vfs, double* now) {
            return Self(vfs).real_->xCurrentTime(Self(vfs).real_, now);
        };
        vfs_.xGetLastError = [](sqlite3_vfs* vfs, int size, char* message) {
            return Self(vfs).real_->xGetLastError(Self(vfs).real_, size, message);
        };
        Mount();
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~PulledDrive() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    PulledDrive(const PulledDrive&) = delete;
    PulledDrive& operator=(const PulledDrive&) = delete;

    // The drive is pulled just before the given write, truncation, flush or
    // removal, counted from now.
    void PullAt(int step) {
        stepsLeft_ = step;
    }
    bool Pulled() const { return pulled_; }

    // What is on the folder now is what the drive holds, and it answers again.
    void Mount() {
        pulled_ = false;
        stepsLeft_ = -1;
        names_.clear();
        durableNames_.clear();
        durableContent_.clear();
        pendingFolderFlush_.clear();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder_, error)) {
            if (!entry.is_regular_file())
                continue;
            const int node = nextNode_++;
            names_[entry.path().filename().string()] = node;
            durableContent_[node] = Content(entry.path());
        }
        durableNames_ = names_;
    }

private:
    struct File {
        sqlite3_file base{};
        PulledDrive* drive = nullptr;
        bool tracked = false;
        int node = 0;
        std::string name;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static PulledDrive& Self(sqlite3_vfs* vfs) { return *static_cast<PulledDrive*>(vfs->pAppData); }
    static File& Of(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }

    static std::string Content(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    bool Tracks(const char* path) const {
        return path && fs::path(path).parent_path() == folder_;
    }

    // Counts one step that can change the drive; false once it is pulled.
    bool Step() {
        if (pulled_)
            return false;
        if (stepsLeft_ > 0 && --stepsLeft_ == 0) {
            Pull();
            return false;
        }
        return true;
    }

    void Pull() {
        pulled_ = true;
        std::set<std::string> all;
        for (const auto& [name, node] : names_)
            all.insert(name);
        for (const auto& [name, node] : durableNames_)
            all.insert(name);
        for (const std::string& name : all) {
            const fs::path path = folder_ / name;
            const auto durable = durableNames_.find(name);
            std::error_code error;
            if (durable == durableNames_.end()) {
                fs::remove(path, error);
                continue;
            }
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << durableContent_[durable->second];
        }
    }

    void FlushFolder() { durableNames_ = names_; }

    static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* outFlags) {
        PulledDrive& drive = Self(vfs);
        File& shim = *new (file) File{};
        const bool tracked = drive.Tracks(name);
        if (tracked && drive.pulled_)
            return SQLITE_CANTOPEN;
        const bool existed = tracked && fs::exists(name);
        const int result = drive.real_->xOpen(drive.real_, name, shim.real(), flags, outFlags);
        if (result != SQLITE_OK)
            return result;
        static const sqlite3_io_methods methods = MakeMethods();
        shim.base.pMethods = &methods;
        shim.drive = &drive;
        shim.tracked = tracked;
        if (!tracked)
            return SQLITE_OK;
        shim.name = fs::path(name).filename().string();
        const auto known = drive.names_.find(shim.name);
        if (existed && known != drive.names_.end()) {
            shim.node = known->second;
            return SQLITE_OK;
        }
        shim.node = drive.nextNode_++;
        drive.names_[shim.name] = shim.node;
        // sqlite's own file layer flushes the folder of a journal it created
        // at the journal's first flush.
        if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL))
            drive.pendingFolderFlush_.insert(shim.node);
        return SQLITE_OK;
    }

    static int Delete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
        PulledDrive& drive = Self(vfs);
        if (!drive.Tracks(name))
            return drive.real_->xDelete(drive.real_, name, syncFolder);
        if (!drive.Step())
            return SQLITE_IOERR_DELETE;
        // The real folder flush is left out: durability is this drive's to say.
        const int result = drive.real_->xDelete(drive.real_, name, 0);
        if (result != SQLITE_OK)
            return result;
        drive.names_.erase(fs::path(name).filename().string());
        if (syncFolder)
            drive.FlushFolder();
        return SQLITE_OK;
    }

    static int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
        PulledDrive& drive = Self(vfs);
        if (drive.Tracks(name) && drive.pulled_)
            return SQLITE_IOERR_ACCESS;
        return drive.real_->xAccess(drive.real_, name, flags, out);
    }

    static int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
        return Self(vfs).real_->xFullPathname(Self(vfs).real_, name, size, out);
    }

    static bool Refused(File& file) { return file.tracked && file.drive->pulled_; }
    static bool Stepped(File& file) { return !file.tracked || file.drive->Step(); }

    static sqlite3_io_methods MakeMethods() {
        sqlite3_io_methods methods{};
        methods.iVersion = 1;
        methods.xClose = [](sqlite3_file* file) {
            sqlite3_file* real = Of(file).real();
            const int result = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
            Of(file).~File();
            return result;
        };
        methods.xRead = [](sqlite3_file* file, void* out, int size, sqlite3_int64 offset) {
            if (Refused(Of(file)))
                return SQLITE_IOERR_READ;
            return Of(file).real()->pMethods->xRead(Of(file).real(), out, size, offset);
        };
        methods.xWrite = [](sqlite3_file* file, const void* data, int size,
                            sqlite3_int64 offset) {
            if (!Stepped(Of(file)))
                return SQLITE_IOERR_WRITE;
            return Of(file).real()->pMethods->xWrite(Of(file).real(), data, size, offset);
        };
        methods.xTruncate = [](sqlite3_file* file, sqlite3_int64 size) {
            if (!Stepped(Of(file)))
                return SQLITE_IOERR_TRUNCATE;
            return Of(file).real()->pMethods->xTruncate(Of(file).real(), size);
        };
        methods.xSync = [](sqlite3_file* file, int) {
            File& shim = Of(file);
            if (!Stepped(shim))
                return SQLITE_IOERR_FSYNC;
            if (!shim.tracked)
                return SQLITE_OK;
            PulledDrive& drive = *shim.drive;
            drive.durableContent_[shim.node] = Content(drive.folder_ / shim.name);
            if (drive.pendingFolderFlush_.erase(shim.node) != 0)
                drive.FlushFolder();
            return SQLITE_OK;
        };
        methods.xFileSize = [](sqlite3_file* file, sqlite3_int64* size) {
            if (Refused(Of(file)))
                return SQLITE_IOERR_FSTAT;
            return Of(file).real()->pMethods->xFileSize(Of(file).real(), size);
        };
        methods.xLock = [](sqlite3_file* file, int level) {
            if (Refused(Of(file)))
                return SQLITE_IOERR_LOCK;
            return Of(file).real()->pMethods->xLock(Of(file).real(), level);
        };
        methods.xUnlock = [](sqlite3_file* file, int level) {
            return Of(file).real()->pMethods->xUnlock(Of(file).real(), level);
        };
        methods.xCheckReservedLock = [](sqlite3_file* file, int* out) {
            return Of(file).real()->pMethods->xCheckReservedLock(Of(file).real(), out);
        };
        methods.xFileControl = [](sqlite3_file* file, int operation, void* argument) {
            return Of(file).real()->pMethods->xFileControl(Of(file).real(), operation, argument);
        };
        methods.xSectorSize = [](sqlite3_file* file) {
            return Of(file).real()->pMethods->xSectorSize(Of(file).real());
        };
        methods.xDeviceCharacteristics = [](sqlite3_file* file) {
            return Of(file).real()->pMethods->xDeviceCharacteristics(Of(file).real());
        };
        return methods;
    }

    fs::path folder_;
    sqlite3_vfs vfs_;
    sqlite3_vfs* real_ = nullptr;
    bool pulled_ = false;
    int stepsLeft_ = -1;
    int nextNode_ = 1;
    std::map<std::string, int> names_;
    std::map<std::string, int> durableNames_;
    std::map<int, std::string> durableContent_;
    std::set<int> pendingFolderFlush_;
};

std::u16string Numbered(const char16_t* prefix, int number) {
    std::u16string text = prefix;
    for (char digit : std::to_string(number))
        text += static_cast<char16_t>(digit);
    return text;
}

std::set<std::u16string> MailIds(CSQLLiteDB_v40& store) {
    SuperItemList mails;
    std::set<std::u16string> ids;
    if (store.GetMailList(mails, u"inbox", 1) != 0)
        return ids;
    for (const CSuperItem& mail : mails)
        ids.insert(mail.GetId());
    return ids;
}

// Each round pulls the drive one step later than the last, through the
// batches of a sync: two new mails and the removal of an older one each.
// After every pull the store holds exactly what its last reported commit
// left: no committed change is lost and no journal is played back over it.
TEST(StorePulledDrive, EveryReportedCommitSurvivesAPullAtAnyStep) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem first = Mail(u"first", u"inbox", 0);
    ASSERT_EQ(fixture.store->InsertItem(&first), 0);
    fixture.store->Close(0);

    PulledDrive drive(fs::path(fixture.narrowPath()).parent_path());
    std::set<std::u16string> committed{u"first"};
    int next = 0;
    constexpr int rounds = 80;
    constexpr int batchesPerRound = 20;
    for (int round = 1; round <= rounds; ++round) {
        drive.Mount();
        ASSERT_EQ(fixture.Reopen(), 0) << "round " << round;
        ASSERT_EQ(MailIds(*fixture.store), committed) << "after the pull of round " << round - 1;
        drive.PullAt(round);
        for (int batch = 0; batch < batchesPerRound && !drive.Pulled(); ++batch) {
            std::set<std::u16string> after = committed;
            CSQLLiteDB_v40& store = *fixture.store;
            if (store.beginTransaction() != 0)
                break;
            bool written = true;
            for (int count = 0; count < 2 && written; ++count) {
                const std::u16string id = Numbered(u"mail-", next++);
                CSuperItem mail = Mail(id, u"inbox", 0);
                written = store.InsertItem(&mail) == 0;
                after.insert(id);
            }
            const std::u16string older = *committed.begin();
            CSuperItem gone = Mail(older, u"inbox", 0);
            written = written && store.RemoveItem(&gone, 1) == 0;
            after.erase(older);
            if (!written) {
                store.RollBackTransaction();
                break;
            }
            if (store.CommitTransaction() == 0)
                committed = after;
        }
        ASSERT_TRUE(drive.Pulled()) << "round " << round << " ended before its pull";
        fixture.store->Close(0);
    }
    drive.Mount();
    ASSERT_EQ(fixture.Reopen(), 0);
    EXPECT_EQ(MailIds(*fixture.store), committed);
    fixture.store->Close(0);
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA integrity_check;"), "ok\n");
}

} // namespace
