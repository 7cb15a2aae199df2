#pragma once

// Skype and its setup program as shell scripts, for the tests of the Skype
// service and the service controller.

#include "testing/files/temporary_folder.h"

#include <filesystem>
#include <string>

namespace tvn::skypetest {

// Notes every argument of every run, one a line, each run closed by "--", in
// "arguments" beside itself.
inline constexpr const char* FakeSkype = "#!/bin/sh\n"
                                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done "
                                         ">> \"$(dirname \"$0\")/arguments\"\n"
                                         "echo -- >> \"$(dirname \"$0\")/arguments\"\n";

// Notes its arguments in "setup-arguments" beside itself and, when it
// extracts, puts the Skype script where the real setup extracts Skype.
inline std::string FakeSetup(const std::filesystem::path& skypeSource, bool extracts = true) {
    std::string script = "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/setup-arguments\"\n";
    if (extracts)
        script += "folder=\"${1#/EXTRACTONLY=}/Program Files/Skype/Phone\"\n"
                  "mkdir -p \"$folder\" && cp '" +
                  skypeSource.string() + "' \"$folder/Skype.exe\"\n";
    return script;
}

// A file the owner may run, its folders created.
inline void WriteProgram(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    tvn::testfiles::WriteWholeFile(file, text);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

} // namespace tvn::skypetest
