/*
 * Serves requests on the items of the open profile's backup store and on the stored profiles
 * themselves. Item calls fetch the DAO "SPFS" through requireStoreItems, turn ids into business
 * objects and leave the change to that store. Profile calls go to the profile store instead.
 * moveBackupFolder joins both sides and depends on its order: the open DAOs are closed, the
 * profile's folder is moved, and then the local DAOs are built for the new path.
 */
#include "kessaro_adapter/app/application.h"

#include <stdexcept>

#include "kessaro_adapter/dao/conveyor.h"
#include "kessaro_adapter/desktop/desktop_profile_proxy_dao.h"
#include "kessaro_adapter/engine/sync_engine.h"
#include "kessaro_adapter/filedao/chunk_cipher.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/profiles/profile_info.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {

namespace {

// The DAO id before the first colon and the object id after it; without a colon all of it
// is the DAO id.
std::pair<std::string, std::string> splitFullId(const std::string& fullId) {
    const std::size_t colon = fullId.find(':');
    if (colon == std::string::npos)
        return {fullId, {}};
    // Later colons stay in the object id: "SPFS:12:7" gives "SPFS" and "12:7".
    return {fullId.substr(0, colon), fullId.substr(colon + 1)};
}

// The operation's name goes into the message, so the caller can tell which request was refused.
// The store's own calls are thus not reached with a null object.
dao::BusinessObject requireItem(filedao::IFileDao& store, const std::string& id,
                                const char* operation) {
    dao::BusinessObject item = store.findById(id);
    if (!item)
        throw std::invalid_argument(std::string("Application::") + operation +
                                    " bad BO id : " + id);
    return item;
}

} // namespace

// The returned pointer shares ownership, so a caller's store lives on to the end of its call even
// if closeStacks empties the DAO map meanwhile.
std::shared_ptr<filedao::IFileDao> Application::requireStoreItems() const {
    std::shared_ptr<filedao::IFileDao> store = getDaoById(u"SPFS");
    if (!store)
        throw std::logic_error("No backup store: no profile is open");
    return store;
}

void Application::startRestore(const std::string& fullId, const std::u16string& outPath) {
    dbg::CallTracer tracer("tvn::app::Application::startRestore");
    const auto [daoId, objectId] = splitFullId(fullId);
    if (daoId != "SPFS") {
        dbg::startLogLine("idPair.first != outPath");
        throw std::invalid_argument("bad dao id ");
    }
    // The object id goes on as it is, without a lookup here; only the DAO part was checked.
    copyIdToUri(objectId, outPath);
}

std::string Application::getDeviceUriFromItem(const std::string& inID, const std::string& inDaoId) {
    dbg::CallTracer tracer("tvn::app::Application::getDeviceUriFromItem");
    dbg::startLogLine("inID = ") << inID;
    dbg::startLogLine("inDaoId = ") << inDaoId;
    // The DAO prefix of inID is dropped unchecked. A bare id without a colon would leave the
    // object id empty, so callers pass the full form.
    const std::string objectId = splitFullId(inID).second;
    const std::shared_ptr<filedao::IFileDao> store = requireStoreItems();
    dao::BusinessObject result;
    if (inDaoId == "SPFS") {
        // An unknown id ends as an empty uri here, while the other branch throws for it.
        result = store->findById(objectId);
    } else {
        const std::shared_ptr<filedao::IFileDao> other = getDaoById(tools::fromUtf8(inDaoId));
        const dao::BusinessObject snapshot = store->findById(objectId);
        if (!snapshot) {
            dbg::startLogLine("error snapshotBo is null");
            throw std::runtime_error("getDeviceUriFromItem : Invalid id - snapshotBo is null");
        }
        // An unknown DAO, like a DAO without a counterpart, leaves the result null and so gives an
        // empty uri.
        if (other)
            result = other->findCounterpart(snapshot);
    }
    const std::string uri = result ? result->getUri() : std::string();
    dbg::startLogLine("uri = ") << uri;
    return uri;
}

// The ids are bare object ids, without a DAO prefix. Items are looked up one by one as the loop
// reaches them: for {A, unknown, B}, A is moved, the unknown id throws and B stays where it was.
void Application::moveItems(std::vector<std::string> ids, std::string targetId) {
    const std::shared_ptr<filedao::IFileDao> store = requireStoreItems();
    const dao::BusinessObject target = requireItem(*store, targetId, "moveItems");
    for (const std::string& id : ids)
        store->moveItem(target, requireItem(*store, id, "moveItems"));
}

void Application::copyItems(std::vector<std::string> ids, std::string targetId) {
    const std::shared_ptr<filedao::IFileDao> store = requireStoreItems();
    const dao::BusinessObject target = requireItem(*store, targetId, "copyItems");
    for (const std::string& id : ids) {
        const dao::BusinessObject item = requireItem(*store, id, "copyItems");
        // Source and target lie in the same store, so its operator is passed for both ends. Every
        // item gets a conveyor of its own.
        auto conveyor = std::make_shared<dao::Conveyor>(store->getOperator(), store->getOperator(), false);
        store->copyItem(item, target, conveyor);
    }
}

void Application::renameItem(const std::string& id, const std::u16string& newName) {
    const std::shared_ptr<filedao::IFileDao> store = requireStoreItems();
    store->renameItem(requireItem(*store, id, "renameItem"), newName);
}

// Needs the profile store but no open profile, unlike the item calls.
std::vector<std::u16string> Application::listProfiles() {
    dbg::CallTracer tracer("tvn::app::Application::listProfiles");
    return requireProfileDao()->listProfiles();
}

void Application::changeProfilePassword(const std::u16string& password,
                                        const std::u16string& recovery) {
    const std::shared_ptr<IProfileDao> store = requireProfileDao();
    const std::shared_ptr<Profile> profile = getCurrentProfile();
    const std::shared_ptr<PasswordManager> passwords = profile->getPasswordManager();
    // Without a password the profile's content is not ciphered: there is nothing to
    // cipher anew, and a password added now would lock out what was stored in clear.
    if (!passwords)
        throw std::logic_error("The profile has no password");
    profile->getProfileInfo()->setRecovery(recovery);
    // The callback builds the cipher from whatever key the password manager hands it.
    passwords->changePassword(password, [this](const std::string& key) { return makeCypher(key); });
    // Comes last, so that the stored profile receives the recovery text and the new password
    // together.
    store->updateProfile(*profile);
}

// Objects are taken out under the locks but released outside them, because their destructors may
// take long or need the same locks.
void Application::closeStacks() {
    tvn::actions::ReleaseThread::Objects gone;
    {
        std::lock_guard guard(daoLock);
        for (auto& entry : daos_)
            gone.push_back(std::move(entry.second));
    }
    {
        // The first lock is already released here, so this method never holds both.
        std::lock_guard guard(backupLock);
        gone.push_back(std::move(syncEngine_));
    }
    releaser_.handOff(std::move(gone));
    // Earlier runs' objects may hold catalogues too.
    releaser_.finish();
}

// AES-128 takes a key of 16 bytes; a key such as "short" throws.
ChunkCipher Application::makeCypher(const std::string& key) {
    return std::make_shared<encrypt::AES128CryptoAlgorithm>(key);
}

// For "Zoe" the MD5 is taken of "Zoe:" followed by the UTC time to the second. The same text gives
// the same digest within one second and another one later.
std::string Application::makeTimedDigest(const std::u16string& text) {
    return tools::computeMd5(tools::toUtf8(text) + ":" + tools::toUtf8(ProfileInfo::currentUtcIsoTime()));
}

void Application::moveBackupFolder(const std::u16string& folder) {
    const std::u16string name = getCurrentProfileName();
    // The cast comes before anything is closed, so a store of another type is refused with all
    // DAOs still open.
    const auto store = std::dynamic_pointer_cast<desktop::profile::DesktopProfileProxyDao>(requireProfileDao());
    if (!store)
        throw std::logic_error("The profile store cannot move profiles");
    // A running backup would write into the folder while it is copied and removed.
    if (isBackupRunning())
        throw std::logic_error("A backup is running");
    // No open catalogue may keep files of the old folder, and no DAO may point into it:
    // the next backup builds them anew.
    closeStacks();
    store->moveProfile(name, tools::joinPath(folder, options::getPathProperty(u"APP_MYBACKUP_PATH")));
    // Set after the move has returned: if the move throws, the data path still names the old
    // folder.
    setDataPath(folder);
    locateDataPathDevice();
    // closeStacks took these two away with the rest, so they are built again as in start.
    createLocalDao(u"LHOSTPFS");
    createLocalDao(u"OLHOSTPFS");
}

} // namespace tvn::app
