/*
 * Assembles the three DAOs of a profile from its options, paths and optional password. Each
 * factory first derives the cypher, then builds the host, plain and device DAOs around one shared
 * rule, wraps the device in a catalogue if there is a cypher, and finally hands the excluded paths
 * to all three. The vault factory also adds the profile's folder through the wrapped store. The
 * order matters: a refused key stops the work before a catalogue is opened.
 */
#include "kessaro_adapter/dao/dao_factories.h"

#include "kessaro_adapter/dao/catalog_decorator.h"
#include "kessaro_adapter/dao/cellarin_file_daos.h"
#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/dao/sql_file_driver.h"
#include "kessaro_adapter/dao/versioned_device_file_dao.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/password_manager.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"

namespace tvn::app {

namespace {

// AES-128 takes a key of exactly 16 bytes.
constexpr std::size_t kContentKeyLength = 16;

// Empty without a password: nothing is ciphered then.
std::shared_ptr<dao::ICypher> contentCypher(const std::shared_ptr<PasswordManager>& passwords) {
    // The null returned here is what later makes catalogued() leave the device as it is, so this
    // one test switches both ciphering and cataloguing off.
    if (!passwords)
        return nullptr;
    // A shorter key material is refused by the algorithm with its key-size message.
    const std::string key = passwords->getEncryptionKey().substr(0, kContentKeyLength);
    // substr does not throw on a shorter string but returns what there is, so an empty key gets as
    // far as this constructor, which throws.
    return dao::makeCypher(std::make_shared<encrypt::AES128CryptoAlgorithm>(key));
}

std::shared_ptr<options::SyncRule> localFileRule(const options::Options& options) {
    return options.findSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL);
}

// With a cypher, the device's files are catalogued in the profile folder and kept as
// numbered, ciphered content files under its base.
std::shared_ptr<filedao::IFileDao> catalogued(std::shared_ptr<filedao::IFileDao> device,
                                              const std::shared_ptr<dao::ICypher>& cypher,
                                              const std::u16string& profileFolder,
                                              const IDaoFactory::CatalogueOpener& opener) {
    if (!cypher)
        return device;
    // The catalogue file's place under the profile folder comes from a property, while the
    // temporary folder's name is fixed here.
    const std::u16string catalogPath =
        tools::joinPath(profileFolder, options::getPathProperty(u"APP_SQL_CATALOG_PATH"));
    const std::u16string temporaryFolder = tools::joinPath(profileFolder, u".tmp");
    // The catalogue gets the same cypher object as the device. A failure to open it leaves this
    // function before the decorator exists.
    auto catalog = opener(catalogPath, profileFolder, cypher);
    // Must be fetched before the call below moves device away. The cast gives null if the device's
    // driver is not a file driver.
    auto driver =
        std::dynamic_pointer_cast<drivers::IFileDriver>(device->getOperator()->getDriver());
    return std::make_shared<filedao::CatalogDecorator>(std::move(device), std::move(driver),
                                                       std::move(catalog), temporaryFolder);
}

std::uint32_t revisionsToKeep(const options::Options& options) {
    const std::int32_t count = options.getEngine()->getNbRevisionToKeep();
    return static_cast<std::uint32_t>(count);
}

IDaoFactory::DaoList excluding(IDaoFactory::DaoList daos,
                               const std::vector<std::u16string>& excludedPaths) {
    // The list is a copy but its pointers are shared, so the DAOs themselves are changed. For a
    // protected store the paths go to the decorator, not to the device inside it.
    for (const auto& dao : daos)
        dao->setExcludedPaths(excludedPaths);
    return daos;
}

// Registers and creates the profile's own folder in the vault. Creating it on disk may
// fail (it is there already); registering it may not.
void addProfileFolder(filedao::IFileDao& vault, const std::u16string& snapshotPath,
                      const std::u16string& profileName) {
    const std::u16string folder = tools::joinPath(snapshotPath, profileName);
    // Stands outside the try block, so a failure reaches the caller. The parent is whatever the
    // vault finds under the empty id.
    vault.newFolderBo(folder, vault.findById(""));
    try {
        auto files = std::dynamic_pointer_cast<filedao::IFileOperator>(vault.getOperator());
        // The cast is null for an operator that does not work on files; the folder is then
        // registered without being made on disk.
        if (files)
            files->createFolder(u"", folder);
    } catch (const std::exception&) {
    }
}

} // namespace

std::shared_ptr<diskfiledao::SQLFileDriver>
IDaoFactory::openNewCatalogue(const std::u16string& catalogPath, const std::u16string& rootPath,
                              const std::shared_ptr<dao::ICypher>& cypher) {
    return std::make_shared<diskfiledao::SQLFileDriver>(catalogPath, rootPath, cypher);
}

IDaoFactory::DaoList
BackupDaoFactory::create(const options::Options& options, const std::u16string& backupPath,
                         const std::u16string& snapshotPath, const std::u16string& revisionsPath,
                         const std::vector<std::u16string>& excludedPaths,
                         const std::u16string& profileFolder,
                         const std::shared_ptr<PasswordManager>& passwordManager,
                         bool fileVerification, std::u16string) {
    // Comes first on purpose: a key that is too short throws here, before any DAO is built or the
    // catalogue file is touched.
    const auto cypher = contentCypher(passwordManager);
    const auto rule = localFileRule(options);
    auto host = std::make_shared<diskfiledao::HostFileDao>(u"HPFS", rule, false, false);
    auto plain = std::make_shared<diskfiledao::NullFileDao>(backupPath, u"DPFS", rule);
    // Of the three DAOs only this one is given the revisions path, the verification flag, the
    // cypher and the number of revisions.
    auto device = std::make_shared<diskfiledao::VersionnedDeviceFileDao>(
        snapshotPath, revisionsPath, u"SPFS", rule, fileVerification, cypher,
        revisionsToKeep(options));
    // The order of the list is part of the contract, since callers pick the host, plain and store
    // DAOs by position. With no cypher, catalogued() returns the device itself.
    return excluding({host, plain, catalogued(device, cypher, profileFolder, opener)}, excludedPaths);
}

IDaoFactory::DaoList CellarinDaoFactory::create(
    const options::Options& options, const std::u16string& backupPath,
    const std::u16string& snapshotPath, const std::u16string&,
    const std::vector<std::u16string>& excludedPaths, const std::u16string& profileFolder,
    const std::shared_ptr<PasswordManager>& passwordManager, bool, std::u16string profileName) {
    const auto cypher = contentCypher(passwordManager);
    const auto rule = localFileRule(options);
    auto host = std::make_shared<diskfiledao::NullFileDao>(backupPath, u"HPFS", rule);
    auto plain = std::make_shared<diskfiledao::NullFileDao>(backupPath, u"DPFS", rule);
    // The vault is built with an empty revisions path, no verification and 0 revisions; the
    // matching parameters of create() are unnamed because they are not used.
    auto device = std::make_shared<diskfiledao::CellarinDeviceFileDao>(snapshotPath, u"", u"SPFS",
                                                                       rule, false, cypher, 0);
    auto vault = catalogued(device, cypher, profileFolder, opener);
    // Works on the result of catalogued(), not on device, so that with a password the folder is
    // registered through the catalogue and a later stack over the same store finds it.
    addProfileFolder(*vault, snapshotPath, profileName);
    return excluding({host, plain, vault}, excludedPaths);
}

} // namespace tvn::app
