/*
 * Builds a throwaway machine on disk and points the drive code at it. The constructor copies the
 * testdata tree, fills the copy's folder into the mountinfo template, creates the mount points and
 * only then hands the finished paths over through Reload. The destructor puts the system's own
 * sources back.
 */
#include "platform/drives/test_support/fake_drive_tree.h"

#include "platform/drives/sysfs_files.h"
#include "platform/places/drive_table.h"
#include "testing/files/source_path.h"

#include <fstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace platform {

namespace {

// mountinfo writes these characters as three octal digits.
std::string EscapeMountField(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            const auto value = static_cast<unsigned char>(c);
            // A blank is 32, so the three digits are 0, 4 and 0: "\040". The backslash is escaped
            // too, or a literal one would read as the start of an escape.
            out += '\\';
            out += static_cast<char>('0' + (value >> 6));
            out += static_cast<char>('0' + ((value >> 3) & 7));
            out += static_cast<char>('0' + (value & 7));
            continue;
        }
        out += c;
    }
    return out;
}

std::string ReplaceAll(std::string text, const std::string& search,
                       const std::string& replacement) {
    // The search goes on behind the inserted text, so a replacement that holds the search text is
    // not replaced again. The search text must not be empty, or the loop would not end.
    for (auto at = text.find(search); at != std::string::npos;
         at = text.find(search, at + replacement.size())) {
        text.replace(at, search.size(), replacement);
    }
    return text;
}

} // namespace

FakeDriveTree::FakeDriveTree(std::string_view machine, std::string_view mountInfoFile) {
    // Links are copied as links, so a relative one leads to its target within the copy.
    fs::copy(tvn::testfiles::SourcePath("platform/drives/testdata") / machine, root_,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const auto templateText = drives_detail::ReadFileBytes(root_ / mountInfoFile);
    if (!templateText)
        throw std::runtime_error("no mountinfo file " + std::string(mountInfoFile));
    // The folder's path is escaped because blanks separate the fields of mountinfo; a raw blank
    // would shift the fields after it.
    const std::string mountInfo =
        ReplaceAll(*templateText, "@TREE@", EscapeMountField(root_.string()));
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Reload hands its path over.
    std::ofstream(root_ / "mountinfo.live", std::ios::binary) << mountInfo;
    for (const MountEntry& mount : ParseMountInfo(mountInfo)) {
        // A mount point outside the copy, such as "/", gives a path that starts with ".." and is
        // skipped, so no folder is made on the real machine.
        const fs::path rest = mount.mountPoint.lexically_relative(root_);
        if (!rest.empty() && *rest.begin() != "..")
            fs::create_directories(mount.mountPoint);
    }
    sources_.mountInfo = root_ / "mountinfo.live";
    sources_.sysfs = root_ / "sys";
    sources_.dev = root_ / "dev";
    sources_.udevData = root_ / "run" / "udev" / "data";
    Reload();
}

FakeDriveTree::~FakeDriveTree() {
    // Runs before the members are destroyed, so the drive code has left the tree when folder_
    // goes.
    UseSystemDriveSources();
}

void FakeDriveTree::Reload() {
    UseDriveSourcesForTests(sources_);
}

} // namespace platform
