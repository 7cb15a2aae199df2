/*
 * Runs rsync as a dry run comparing checksums and collects its itemized lines.
 */
#include "testing/files/tree_differences.h"

#include "testing/files/child_process.h"

namespace tvn::testfiles {

std::vector<std::string> RsyncDifferences(const std::string& from, const std::string& to) {
    // The trailing slashes compare the contents of both folders.
    ChildProcess rsync("/usr/bin/rsync", {"-n", "-a", "-i", "-c", from + "/", to + "/"});
    std::vector<std::string> lines;
    // An empty line means the output has ended.
    for (std::string line = rsync.ReadLine(); !line.empty(); line = rsync.ReadLine())
        lines.push_back(line);
    if (const int code = rsync.Wait(); code != 0)
        lines.push_back("rsync failed with " + std::to_string(code));
    return lines;
}

} // namespace tvn::testfiles
