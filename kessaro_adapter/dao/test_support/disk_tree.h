#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/tools/test_support/fake_machine.h"
#include "kessaro_adapter/tools/test_support/scoped_branding.h"

namespace tvn::dao::testing {

// A disk driver whose listing of chosen folders fails as an unreadable folder does
// (EACCES), for a machine where the tests may run as root and chmod stops nothing.
class FailingDiskFileDriver : public diskfiledao::DiskFileDriver {
public:
    void failListing(const std::string& nativeFolder) { failing.insert(nativeFolder); }

protected:
    std::optional<std::vector<platform::NamedEntry>>
    listFolder(const std::string& nativeFolder) override;

private:
    std::set<std::string> failing;
};

// The fake machine's drive D: (a real folder) with files and folders made on demand, and
// host DAOs over it.
class DiskTree {
public:
    DiskTree();
    ~DiskTree();
    // Creates a file (and its folders) below D:.
    void file(const std::string& relative, const std::string& content = "x");
    void folder(const std::string& relative);
    std::string native(const std::string& relative) const;
    std::filesystem::path root() const { return rootPath; }

    static std::shared_ptr<options::SyncRule> rule(const std::vector<std::u16string>& includes,
                                                   const std::vector<std::u16string>& excludes);
    // Every id the DAO walks, in walk order.
    static std::vector<std::string> walk(IDao& dao);

private:
    tools::testing::ScopedBranding branding{u"HALVORY"};
    tools::testing::FakeMachine machine;
    std::filesystem::path rootPath;
};

} // namespace tvn::dao::testing
