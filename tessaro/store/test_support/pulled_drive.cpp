/*
 * Puts a layer between sqlite and its default file system that plays a drive losing power. Calls
 * on files directly in one folder are carried out for real, while the maps record separately which
 * names and contents have been flushed. Writes, truncations, deletions and flushes each count as
 * one step; at the chosen step the process is killed, or the folder is put back to its flushed
 * state. After such a pull, tracked files refuse reads and changes until Mount takes the folder as
 * it stands for a new start.
 */
#include "tessaro/store/test_support/pulled_drive.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <sstream>

namespace store_test {

namespace fs = std::filesystem;

// Lies in the memory sqlite sets aside for an open file. The base must come first, since sqlite's
// pointer to it is cast back to File, and the real layer's own file object follows directly
// behind.
struct PulledDrive::File {
    sqlite3_file base{};
    PulledDrive* drive = nullptr;
    bool tracked = false;
    // Stands for the file itself, as an inode does, and not for its name: a file deleted and
    // created again under the same name gets a new number.
    int node = 0;
    std::string name;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

namespace {

// A file that is missing or can't be opened gives an empty string, just like an empty file.
std::string Content(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

PulledDrive& PulledDrive::Self(sqlite3_vfs* vfs) {
    return *static_cast<PulledDrive*>(vfs->pAppData);
}

PulledDrive::PulledDrive(fs::path folder) : folder_(std::move(folder)) {
    // Looked up before this layer is registered as the default; afterwards the same call would
    // return this layer.
    real_ = sqlite3_vfs_find(nullptr);
    vfs_.iVersion = 1;
    // Room for both objects, File and the real one behind it; real() relies on this sum.
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.mxPathname = real_->mxPathname;
    vfs_.zName = "pulled-drive";
    // The callbacks find the drive through this pointer, and sqlite keeps the address of vfs_, so
    // the object must not move while it is registered.
    vfs_.pAppData = this;
    vfs_.xOpen = &Open;
    vfs_.xDelete = &Delete;
    vfs_.xAccess = &Access;
    // This and the following forwards pass the real layer as first argument, because its functions
    // may read their own data from it.
    vfs_.xFullPathname = [](sqlite3_vfs* vfs, const char* name, int size, char* out) {
        return Self(vfs).real_->xFullPathname(Self(vfs).real_, name, size, out);
    };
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
    // The 1 makes this the default, so connections that name no file system go through it. Mount
    // comes first so that the maps are filled before a file can be opened.
    sqlite3_vfs_register(&vfs_, 1);
}

// Connections must be closed by now, as their files point to this drive. Registering the real
// layer again makes it the default even if others were added meanwhile.
PulledDrive::~PulledDrive() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
}

// Counts from now on: with 3, two steps succeed and the third pulls the drive without being
// carried out. Zero or less never pulls.
void PulledDrive::PullAt(int step) {
    stepsLeft_ = step;
    killAtStep_ = false;
}

// Unlike a pull, a kill leaves the folder alone, so writes that were never flushed are still there
// for the next process.
void PulledDrive::KillAt(int step) {
    stepsLeft_ = step;
    killAtStep_ = true;
}

// Also disarms a pending count, so PullAt or KillAt must come after it. Close earlier connections
// first: their files keep old node numbers, and what they flush would be recorded under a node
// that no name leads to.
void PulledDrive::Mount() {
    pulled_ = false;
    stepsLeft_ = -1;
    names_.clear();
    durableContent_.clear();
    pendingFolderFlush_.clear();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_, error)) {
        if (!entry.is_regular_file())
            continue;
        // The numbering goes on across mounts, so a number is not used twice.
        const int node = nextNode_++;
        names_[entry.path().filename().string()] = node;
        durableContent_[node] = Content(entry.path());
    }
    durableNames_ = names_;
}

bool PulledDrive::Tracks(const char* path) const {
    // Paths are compared as written, so the folder must be spelled as sqlite's full path names
    // spell it, with no slash at the end. Files in subfolders and nameless temporary files are not
    // tracked.
    return path && fs::path(path).parent_path() == folder_;
}

// Counts one step that can change the drive; false once it is pulled.
bool PulledDrive::Step() {
    if (pulled_)
        return false;
    // A count of zero or less means nothing is armed. Otherwise the count drops, and only the step
    // that brings it to 0 goes on: from 2, the first call leaves 1 and passes, the second pulls.
    if (stepsLeft_ <= 0 || --stepsLeft_ != 0)
        return true;
    if (killAtStep_)
        ::kill(::getpid(), SIGKILL);
    Pull();
    return false;
}

void PulledDrive::Pull() {
    pulled_ = true;
    // Both sets of names are needed: a new file may exist only in the live one, a deleted file
    // only in the flushed one.
    std::set<std::string> all;
    for (const auto& [name, node] : names_)
        all.insert(name);
    for (const auto& [name, node] : durableNames_)
        all.insert(name);
    for (const std::string& name : all) {
        const fs::path path = folder_ / name;
        const auto durable = durableNames_.find(name);
        std::error_code error;
        // The name was never flushed, so the file vanishes even if its contents were.
        if (durable == durableNames_.end()) {
            fs::remove(path, error);
            continue;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // A file with 100 flushed bytes and 50 written later is back at 100. If its name was
        // flushed but its contents never were, the lookup gives an empty string and the file ends
        // up empty.
        out << durableContent_[durable->second];
    }
}

int PulledDrive::Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                      int* outFlags) {
    PulledDrive& drive = Self(vfs);
    // Built before any return, so that a failed open leaves the method table null and sqlite does
    // not call close on it.
    File& shim = *new (file) File{};
    const bool tracked = drive.Tracks(name);
    if (tracked && drive.pulled_)
        return SQLITE_CANTOPEN;
    // Must be asked before the real open, which may create the file.
    const bool existed = tracked && fs::exists(name);
    const int result = drive.real_->xOpen(drive.real_, name, shim.real(), flags, outFlags);
    if (result != SQLITE_OK)
        return result;
    shim.base.pMethods = &Methods();
    shim.drive = &drive;
    shim.tracked = tracked;
    if (!tracked)
        return SQLITE_OK;
    shim.name = fs::path(name).filename().string();
    const auto known = drive.names_.find(shim.name);
    // Only a file that was there and is known keeps its node. One that was just created gets a new
    // node, so flushed names still lead to the old contents.
    if (existed && known != drive.names_.end()) {
        shim.node = known->second;
        return SQLITE_OK;
    }
    shim.node = drive.nextNode_++;
    drive.names_[shim.name] = shim.node;
    // sqlite's own file layer flushes the folder of a journal it created at
    // the journal's first flush.
    if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL))
        drive.pendingFolderFlush_.insert(shim.node);
    return SQLITE_OK;
}

int PulledDrive::Delete(sqlite3_vfs* vfs, const char* name, int syncFolder) {
    PulledDrive& drive = Self(vfs);
    if (!drive.Tracks(name))
        return drive.real_->xDelete(drive.real_, name, syncFolder);
    if (!drive.Step())
        return SQLITE_IOERR_DELETE;
    // The real folder flush is left out, since only the recorded one counts here. Without
    // syncFolder the deletion stays unflushed, and a pull brings the file back.
    const int result = drive.real_->xDelete(drive.real_, name, 0);
    if (result != SQLITE_OK)
        return result;
    drive.names_.erase(fs::path(name).filename().string());
    if (syncFolder)
        drive.FlushFolder();
    return SQLITE_OK;
}

int PulledDrive::Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    PulledDrive& drive = Self(vfs);
    if (drive.Tracks(name) && drive.pulled_)
        return SQLITE_IOERR_ACCESS;
    return drive.real_->xAccess(drive.real_, name, flags, out);
}

// One table serves all files, and being static it outlives each of them.
const sqlite3_io_methods& PulledDrive::Methods() {
    static const sqlite3_io_methods methods = [] {
        sqlite3_io_methods table{};
        // Version 1 has no shared-memory calls, so sqlite can use a write-ahead log here only in
        // exclusive locking mode.
        table.iVersion = 1;
        table.xClose = [](sqlite3_file* file) {
            File& shim = *reinterpret_cast<File*>(file);
            sqlite3_file* real = shim.real();
            const int result = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
            // sqlite frees the memory without running destructors, so the name has to be destroyed
            // by hand. Closing is allowed after a pull too.
            shim.~File();
            return result;
        };
        table.xRead = [](sqlite3_file* file, void* out, int size, sqlite3_int64 offset) {
            File& shim = *reinterpret_cast<File*>(file);
            if (shim.tracked && shim.drive->pulled_)
                return SQLITE_IOERR_READ;
            return shim.real()->pMethods->xRead(shim.real(), out, size, offset);
        };
        table.xWrite = [](sqlite3_file* file, const void* data, int size, sqlite3_int64 offset) {
            File& shim = *reinterpret_cast<File*>(file);
            // The step is taken before the write, so the write that meets the pull is lost whole,
            // never in part.
            if (shim.tracked && !shim.drive->Step())
                return SQLITE_IOERR_WRITE;
            return shim.real()->pMethods->xWrite(shim.real(), data, size, offset);
        };
        table.xTruncate = [](sqlite3_file* file, sqlite3_int64 size) {
            File& shim = *reinterpret_cast<File*>(file);
            if (shim.tracked && !shim.drive->Step())
                return SQLITE_IOERR_TRUNCATE;
            return shim.real()->pMethods->xTruncate(shim.real(), size);
        };
        table.xSync = [](sqlite3_file* file, int) {
            File& shim = *reinterpret_cast<File*>(file);
            if (!shim.tracked)
                return SQLITE_OK;
            PulledDrive& drive = *shim.drive;
            if (!drive.Step())
                return SQLITE_IOERR_FSYNC;
            // No real flush happens: the whole file is read back and becomes the contents a pull
            // restores. The step comes first, so a flush that meets the pull records nothing.
            drive.durableContent_[shim.node] = Content(drive.folder_ / shim.name);
            // The erase reports 1 only at a new journal's first flush, so the folder is flushed
            // once for each.
            if (drive.pendingFolderFlush_.erase(shim.node) != 0)
                drive.FlushFolder();
            return SQLITE_OK;
        };
        table.xFileSize = [](sqlite3_file* file, sqlite3_int64* size) {
            File& shim = *reinterpret_cast<File*>(file);
            if (shim.tracked && shim.drive->pulled_)
                return SQLITE_IOERR_FSTAT;
            return shim.real()->pMethods->xFileSize(shim.real(), size);
        };
        table.xLock = [](sqlite3_file* file, int level) {
            File& shim = *reinterpret_cast<File*>(file);
            if (shim.tracked && shim.drive->pulled_)
                return SQLITE_IOERR_LOCK;
            return shim.real()->pMethods->xLock(shim.real(), level);
        };
        // Not refused after a pull, so that a failing connection can still give up its locks.
        table.xUnlock = [](sqlite3_file* file, int level) {
            File& shim = *reinterpret_cast<File*>(file);
            return shim.real()->pMethods->xUnlock(shim.real(), level);
        };
        table.xCheckReservedLock = [](sqlite3_file* file, int* out) {
            File& shim = *reinterpret_cast<File*>(file);
            return shim.real()->pMethods->xCheckReservedLock(shim.real(), out);
        };
        table.xFileControl = [](sqlite3_file* file, int operation, void* argument) {
            File& shim = *reinterpret_cast<File*>(file);
            return shim.real()->pMethods->xFileControl(shim.real(), operation, argument);
        };
        table.xSectorSize = [](sqlite3_file* file) {
            File& shim = *reinterpret_cast<File*>(file);
            return shim.real()->pMethods->xSectorSize(shim.real());
        };
        // sqlite plans its flushes by these answers, so the number of steps can differ between
        // real file systems.
        table.xDeviceCharacteristics = [](sqlite3_file* file) {
            File& shim = *reinterpret_cast<File*>(file);
            return shim.real()->pMethods->xDeviceCharacteristics(shim.real());
        };
        return table;
    }();
    return methods;
}

} // namespace store_test
