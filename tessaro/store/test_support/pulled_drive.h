#pragma once

// A drive under sqlite's file I/O for the store's tests, registered as
// sqlite's default file layer while it lives. It keeps what was not made
// durable volatile, as a drive's cache does: a file's content lasts once the
// file is flushed, a name (created or removed) once its folder is flushed.
// At the pull whatever did not last is dropped from the real files and every
// later call on the folder answers an I/O error, until it is mounted again.
//
// The folder's flushes are those sqlite asks for: at the first flush of a
// journal it created, and with a removal that it asks to be made durable.
// Only the files directly in the given folder are on the drive; real flushes
// are left out, since durability is the drive's to say.

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace store_test {

class PulledDrive {
public:
    explicit PulledDrive(std::filesystem::path folder);
    ~PulledDrive();
    PulledDrive(const PulledDrive&) = delete;
    PulledDrive& operator=(const PulledDrive&) = delete;

    // The drive is pulled just before the given write, truncation, flush or
    // removal, counted from now.
    void PullAt(int step);
    // The process kills itself there instead: a crash rather than a pull.
    void KillAt(int step);
    bool Pulled() const { return pulled_; }

    // What the folder holds now is what the drive holds, and it answers again.
    void Mount();

private:
    struct File;
    static PulledDrive& Self(sqlite3_vfs* vfs);
    static int Open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* outFlags);
    static int Delete(sqlite3_vfs* vfs, const char* name, int syncFolder);
    static int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out);
    static const sqlite3_io_methods& Methods();

    bool Tracks(const char* path) const;
    bool Step();
    void Pull();
    void FlushFolder() { durableNames_ = names_; }

    std::filesystem::path folder_;
    sqlite3_vfs vfs_{};
    sqlite3_vfs* real_ = nullptr;
    bool pulled_ = false;
    bool killAtStep_ = false;
    int stepsLeft_ = -1;
    int nextNode_ = 1;
    std::map<std::string, int> names_;
    std::map<std::string, int> durableNames_;
    std::map<int, std::string> durableContent_;
    std::set<int> pendingFolderFlush_;
};

} // namespace store_test
