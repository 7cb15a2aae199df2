#pragma once

// A home folder in a temporary folder with one Firefox profile in it, found
// through ~/.mozilla/firefox/profiles.ini as on a real machine, and a few
// direct looks into its places database for the tests to check rows with.

#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tvnDB::places_test {

class PlacesProfile {
public:
    PlacesProfile();

    std::filesystem::path Home() const { return home_.path(); }
    std::filesystem::path PlacesFile() const;
    // The database Firefox ESR wrote, copied into the profile.
    void CopyFirefoxEsrDatabase() const;
    // A database of the Firefox 3 tables with the rows listed in the .cpp.
    void BuildFirefoxThreeDatabase() const;

    // Runs statements on a connection of its own.
    void Execute(const std::string& sql) const;
    // Every row, its columns as text ("NULL" for a null).
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const;
    // The first column of the first row ("" without a row).
    std::string Value(const std::string& sql) const;

private:
    tvn::testfiles::TemporaryFolder home_;
    tvn::testfiles::ScopedEnvironment environment_;
};

} // namespace tvnDB::places_test
