#pragma once

#include <string>
#include <vector>

namespace tvn::testfiles {

// What rsync would still change to make `to` what `from` is: every difference of content,
// time, permissions or kind, one line each; nothing when the two trees are the same. A
// failing rsync gives one line that says so.
std::vector<std::string> RsyncDifferences(const std::string& from, const std::string& to);

} // namespace tvn::testfiles
