/*
 * Derives the current profile's folders and builds the file stacks that work in them. createDaos
 * and rebuildStacks both go through installDaos, which picks a factory, registers the new daos and
 * returns the ones they displaced, so that the releaser can free them. The factory opens
 * catalogues through a callback to openCatalogue, where catalogues_, guarded by catalogueLock,
 * lets an old and a new stack share one driver. Building needs a current profile and a profile
 * store, because buildDaos reads both.
 */
#include "kessaro_adapter/app/application.h"

#include <vector>

#include "kessaro_adapter/dao/dao_factories.h"
#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/sql_file_driver.h"
#include "kessaro_adapter/filedao/cypher.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {

namespace {

bool isVaultBranding(const std::u16string& branding) {
    return branding == u"CELLARINHALVORY" || branding == u"CELLARINTOLVANE";
}

// Two cyphers are the same key when they turn the same chunk into the same bytes.
bool sameKey(const dao::ICypher& left, const dao::ICypher& right) {
    // A chunk size of zero would give two empty buffers that compare equal, so it never counts as
    // a match.
    if (left.getChunkSize() != right.getChunkSize() || left.getChunkSize() == 0)
        return false;
    std::vector<unsigned char> first(left.getChunkSize());
    // The pattern runs 1, 8, 15 and so on and wraps at a byte: index 37 gives 260, stored as 4.
    for (std::size_t index = 0; index < first.size(); ++index)
        first[index] = static_cast<unsigned char>(index * 7 + 1);
    // Copied before either filter runs, since each filter changes its buffer in place.
    std::vector<unsigned char> second = first;
    left.getCryptFilter()(first.data(), left.getChunkSize());
    right.getCryptFilter()(second.data(), right.getChunkSize());
    return first == second;
}

} // namespace

void Application::openLocalDao(const dao::DaoId& id) { createLocalDao(id); }

void Application::createLocalDao(const dao::DaoId& id) {
    dbg::CallTracer tracer("tvn::app::Application::createLocalDao");
    dbg::startLogLine("id: ") << id;
    if (id != u"LHOSTPFS" && id != u"OLHOSTPFS")
        return;
    auto local = std::make_shared<diskfiledao::LocalHostFileDao>(id);
    // Set before addDao, so the dao is never registered without its exclusions.
    local->setExcludedPaths(getExcludedPaths());
    addDao(local);
}

void Application::createDaos() { releaser_.handOff(installDaos()); }

// The caller must pass the result to releaser_; dropping it could free an old stack on the calling
// thread.
tvn::actions::ReleaseThread::Objects Application::installDaos() {
    dbg::CallTracer tracer("tvn::app::Application::createDaos");
    std::unique_ptr<IDaoFactory> factory;
    if (isVaultBranding(options::getProperty(u"SIMPLIFIED_BRANDING")))
        factory = std::make_unique<CellarinDaoFactory>(catalogueOpener());
    else
        factory = std::make_unique<BackupDaoFactory>(catalogueOpener());
    tvn::actions::ReleaseThread::Objects replaced;
    for (const auto& dao : buildDaos(*factory))
        replaced.push_back(registerDao(dao));
    return replaced;
}

void Application::rebuildStacks() {
    tvn::actions::ReleaseThread::Objects replaced = installDaos();
    // Installed after the daos, so the new ones are already registered; the old engine joins the
    // list because it holds the stack it ran on.
    replaced.push_back(installSyncEngine());
    // One hand-off for the whole stack: a second would wait for the first to be freed.
    releaser_.handOff(std::move(replaced));
}

IDaoFactory::CatalogueOpener Application::catalogueOpener() {
    // The callback holds a bare pointer to this Application and must not be called after it is
    // gone.
    return [this](const std::u16string& catalogPath, const std::u16string& rootPath,
                  const std::shared_ptr<dao::ICypher>& cypher) {
        return openCatalogue(catalogPath, rootPath, cypher);
    };
}

std::vector<std::shared_ptr<filedao::IFileDao>> Application::buildDaos(IDaoFactory& factory) {
    // One pointer is kept throughout, so the options and the password manager come from the same
    // profile even if another becomes current meanwhile.
    const std::shared_ptr<Profile> profile = getCurrentProfile();
    const std::shared_ptr<options::Options> options = profile->getOptions();
    const std::u16string name = getCurrentProfileName();
    return factory.create(*options, getBackupPath(), getSnapshotPath(), getRevisionsPath(),
                          getExcludedPaths(), requireProfileDao()->getProfileFolder(name),
                          profile->getPasswordManager(),
                          options->getEngine()->isFileVerificationEnabled(), name);
}

// Two drivers on one catalogue file would be two connections, each blind to the other's
// open transaction: a running backup's stack and a rebuilt one share one driver instead.
std::shared_ptr<diskfiledao::SQLFileDriver>
Application::openCatalogue(const std::u16string& catalogPath, const std::u16string& rootPath,
                           const std::shared_ptr<dao::ICypher>& cypher) {
    const std::u16string key = tools::normalisedAbsolute(catalogPath);
    // Held from the lookup to the insertion: otherwise two threads could both miss the same
    // catalogue and open a driver each.
    std::lock_guard guard(catalogueLock);
    // The map holds only weak references, so a catalogue closes with its last stack and its dead
    // entry is swept here.
    std::erase_if(catalogues_, [](const auto& entry) { return entry.second.driver.expired(); });
    const auto found = catalogues_.find(key);
    if (found != catalogues_.end()) {
        // Can still be null after the sweep, as the last owner may let go at any moment without
        // taking catalogueLock.
        auto driver = found->second.driver.lock();
        if (driver && cypher && found->second.cypher && sameKey(*cypher, *found->second.cypher))
            return driver;
    }
    // A catalogue of another key is refused by the new driver itself.
    auto driver = IDaoFactory::openNewCatalogue(catalogPath, rootPath, cypher);
    // Reached only if opening did not throw. An older driver under this key stays with its owners
    // but is no longer handed out.
    catalogues_[key] = OpenCatalogue{driver, cypher};
    return driver;
}

std::vector<std::u16string> Application::getExcludedPaths() const {
    return {getAppDataPath(), getBackupPath()};
}

// An empty name means the current profile. While none is set the name stays empty and the result
// is the data folder itself; with /data and Work current it is /data/Work.
std::u16string Application::getProfilePath(const std::u16string& name) const {
    return tools::joinPath(getAppDataPath(), name.empty() ? getCurrentProfileName() : name);
}

std::u16string Application::getBackupPath() const {
    return tools::joinPath(getProfilePath(u""), options::getPathProperty(u"APP_BACKUP_PATH"));
}

std::u16string Application::getSnapshotPath() const {
    return tools::joinPath(getProfilePath(u""), options::getPathProperty(u"APP_SNAPSHOT_PATH"));
}

std::u16string Application::getRevisionsPath() const {
    return tools::joinPath(getProfilePath(u""), options::getPathProperty(u"APP_REVISIONS_PATH"));
}

std::u16string Application::getOptionsPath(const std::u16string& folder) const {
    // An explicit folder lets setCurrentProfile reach the file of a profile that is not current
    // yet.
    return tools::joinPath(folder.empty() ? getProfilePath(u"") : folder,
                           options::getPathProperty(u"APP_OPTIONS_PATH"));
}

} // namespace tvn::app
