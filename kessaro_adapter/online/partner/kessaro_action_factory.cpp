/*
 * Runs backups, logins, page address and space queries and account creation through one shared
 * wrapper around the partner engine, and turns their results into events on the queue. The maker
 * picks the factory by provider; the factory prepares a private folder, creates the wrapper on it
 * and hands queue and wrapper to each action it makes. An action does its work inside execute, and
 * failures of the wrapper become an event, an exception, both or nothing, depending on the action.
 * Callers must therefore look at each execute to know how it reports a failure.
 */
#include "kessaro_adapter/online/partner/kessaro_action_factory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <tinyxml.h>

#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/online/account/nubilo_exception.h"
#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/online/interfaces/online_events.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/serializable_exception.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/time_helpers.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::online {

// The base class writes its part first; the two addresses then follow as UTF-8 child elements, in
// the order the header gives.
void GetOnlineUrlsEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    tools::appendTextElement(&element, "purchaseUrl", tools::toUtf8(purchaseUrl).c_str());
    tools::appendTextElement(&element, "searchUrl", tools::toUtf8(searchUrl).c_str());
}

} // namespace tvn::online

namespace tvn::kessaro {

namespace {

// Passed to tools::sleep before a failure is reported by the backup, page address and account
// creation actions; login, space and the plain address getters do not wait.
constexpr unsigned int failurePause = 500;

std::vector<std::u16string> pathsOf(const options::TargetList& targets) {
    std::vector<std::u16string> paths;
    for (const std::shared_ptr<options::Target>& target : targets)
        paths.push_back(target->getPath());
    return paths;
}

// A limit the partner takes as a 64-bit byte count; text that is no such number: none.
// Merged filters hold several values; the first decides, as in the filter itself.
std::int64_t sizeLimitOf(const std::u16string& text) {
    // Without a comma find gives npos and substr takes the whole text; "100,200" is cut to "100".
    const std::string narrow = tools::toUtf8(text.substr(0, text.find(u',')));
    std::int64_t value = 0;
    // from_chars skips no leading blanks, ignores the locale and reports a number too large for 64
    // bits as an error instead of wrapping.
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // The second test rejects trailing text: for "12kb" from_chars succeeds with 12 but stops at
    // the "k", so the result is 0. Empty text fails the first test.
    if (error != std::errc() || end != narrow.data() + narrow.size())
        return 0;
    return value;
}

// True only for a real directory that belongs to this user and gives group and others no rights.
// lstat looks at the name itself, so a link to a directory does not pass. Mode 0700 masked with
// 077 gives 0 and passes; 0750 gives 050 and does not.
bool isPrivateFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & 077) == 0;
}

} // namespace

std::u16string privateFolderIn(const std::u16string& sharedFolder) {
    const std::string shared = tools::toNativePath(sharedFolder);
    // For the user id 1000 the name ends in "/kessaro-1000", so each user has a name of their own
    // and finds the same folder again in later runs.
    const std::string own = shared + "/kessaro-" + std::to_string(::getuid());
    // mkdir either creates the folder or fails because the name is taken, even by a link, so there
    // is no gap between looking and creating. Only after it fails is what stands there examined,
    // and used if it is already private.
    if (::mkdir(own.c_str(), 0700) == 0 || isPrivateFolder(own))
        return tools::toEnginePath(own);
    // Something else holds the name (another user's folder, a link): never use it.
    std::string pattern = shared + "/kessaro-XXXXXX";
    // mkdtemp replaces the X characters inside the string itself and creates the folder with mode
    // 0700; afterwards pattern holds the real path. Unlike the fixed name, this folder is a new
    // one each time.
    if (::mkdtemp(pattern.data()))
        return tools::toEnginePath(pattern);
    // The exception names the shared folder, since no private one exists to name.
    throw tools::FileException(std::string("Failed to create a private folder : ") + std::strerror(errno),
                               sharedFolder, tools::kInputOutputFailure);
}

// Copies what the partner needs out of the rule, so the selection no longer depends on the rule
// afterwards.
PartnerBackupSelection readBackupSelection(const options::SyncRule& rule) {
    PartnerBackupSelection selection;
    // Extensions of several filters add up, while a later size filter replaces the limit of an
    // earlier one. Filters of other kinds do not affect the selection.
    for (const std::shared_ptr<options::IFilter>& filter : rule.getFilters()) {
        if (auto* extensions = dynamic_cast<options::IncludeExtensionFilter*>(filter.get())) {
            for (const std::u16string& extension : extensions->getExtensions())
                selection.extensions.push_back(extension);
        } else if (auto* size = dynamic_cast<options::SmallerThanSizeFilter*>(filter.get())) {
            selection.maximumSize = sizeLimitOf(size->getValue());
        }
    }
    // Excluded targets are exclusions only: handed over as folders to back up, they would
    // be backed up.
    const std::shared_ptr<options::TargetCollection> targets = rule.getTargets();
    selection.folders = pathsOf(targets->getIncludes());
    selection.excludedFolders = pathsOf(targets->getExcludes());
    return selection;
}

NubiloAction::NubiloAction(std::shared_ptr<events::EventQueue> eventQueue, std::shared_ptr<KessaroWrapper> wrapper,
                           std::u16string login, std::u16string password, std::u16string profileName,
                           PartnerBackupSelection selection)
    : eventQueue(std::move(eventQueue)), wrapper(std::move(wrapper)), login(std::move(login)),
      password(std::move(password)), profileName(std::move(profileName)), selection(std::move(selection)) {}

void NubiloAction::execute() {
    // Set before the first event goes out, so isRunning is already true when a reader of the queue
    // sees the run begin.
    running = true;
    // Cleared for each run; otherwise a stop of an earlier run would make this one end with status
    // 1.
    stopped = false;
    // The two pre-sync events follow each other directly, with no work between them.
    eventQueue->push(std::make_shared<online::OnlinePreSyncBeginEvent>(), false);
    eventQueue->push(std::make_shared<online::OnlinePreSyncEndEvent>(), false);
    eventQueue->push(std::make_shared<online::NubiloBeginEvent>(), false);
    try {
        // Gets the address of the stop flag as well, because stop can be called from another
        // thread while this call is still under way.
        wrapper->runNubilo(login, password, profileName, selection.folders, selection.excludedFolders,
                           selection.extensions, selection.maximumSize, eventQueue, &stopped);
    } catch (const online::NubiloException& failure) {
        tools::sleep(failurePause);
        // A failure with a code becomes an error event that carries it; execute then ends the run
        // and returns normally.
        eventQueue->push(std::make_shared<online::OnlineErrorEvent>("online backup error", failure.getCode()),
                         false);
        end(1);
        return;
    } catch (const std::exception& failure) {
        tools::sleep(failurePause);
        // Other exceptions give no error event here. The run is ended first, so that the end event
        // goes out, the observer is called and running is reset before the text travels on in the
        // new exception.
        end(1);
        throw tools::SerializableException(failure.what(), 0);
    }
    // A run that was stopped did not complete.
    end(stopped ? 1 : 0);
}

// Closes a run in a fixed order: the end event, then the observer, then the running flag. An
// observer that asks isRunning therefore still gets true.
void NubiloAction::end(std::int32_t status) {
    eventQueue->push(std::make_shared<online::NubiloEndEvent>(status), false);
    std::function<void()> observer;
    {
        // The lock covers only the copy. Calling the observer under it would deadlock if the
        // observer itself called addEndObserver, since the mutex is not recursive.
        std::lock_guard guard(observerLock);
        observer = endObserver;
    }
    if (observer)
        observer();
    running = false;
}

void NubiloAction::stop() {
    // Set before the wrapper is told: a run that returns because of that call must already find
    // the flag set, or it would report status 0.
    stopped = true;
    wrapper->stop();
}

void NubiloAction::addEndObserver(std::function<void()> observer) {
    std::lock_guard guard(observerLock);
    // There is a single slot: a second call replaces the earlier observer, and an empty function
    // removes it.
    endObserver = std::move(observer);
}

GetOnlineUrlsAction::GetOnlineUrlsAction(std::shared_ptr<events::EventQueue> eventQueue,
                                         std::shared_ptr<KessaroWrapper> wrapper, std::u16string login)
    : eventQueue(std::move(eventQueue)), wrapper(std::move(wrapper)), login(std::move(login)) {}

std::u16string GetOnlineUrlsAction::withLogin(const std::u16string& address) const {
    const std::size_t marker = address.find(u"un=");
    // Appends the login only if the first "un=" ends the address. In "buy?un=" it is found at 4,
    // and 4 + 3 equals the size 7, giving "buy?un=alice"; in "?un=x" something follows, so the
    // address stays as it is.
    if (marker != std::u16string::npos && marker + 3 == address.size())
        return address + login;
    return address;
}

void GetOnlineUrlsAction::execute() {
    std::u16string purchase;
    std::u16string search;
    try {
        purchase = withLogin(wrapper->getPurchasePageUrl());
        // Taken as the wrapper gives it; the login is added to the purchase address only.
        search = wrapper->getSearchPageUrl();
    } catch (const std::exception& failure) {
        tools::sleep(failurePause);
        throw tools::SerializableException(failure.what(), 0);
    }
    // One missing address is enough to report an error instead of the pair. This case returns
    // normally, while an exception from the wrapper is raised again as a SerializableException.
    if (purchase.empty() || search.empty()) {
        eventQueue->push(std::make_shared<online::OnlineErrorEvent>("Online page url error", 1), false);
        return;
    }
    eventQueue->push(std::make_shared<online::GetOnlineUrlsEvent>(purchase, search), false);
}

// Returns the address directly, without an event. A failure gives an empty string, which the
// caller cannot tell from an empty address.
std::u16string GetOnlineUrlsAction::getShopUrl() {
    try {
        return withLogin(wrapper->getPurchasePageUrl());
    } catch (const std::exception&) {
        return {};
    }
}

std::u16string GetOnlineUrlsAction::getFilesUrl() {
    try {
        return wrapper->getSearchPageUrl();
    } catch (const std::exception&) {
        return {};
    }
}

// Goes to the wrapper that the factory's other actions use too, not to something of this action
// alone.
void GetOnlineUrlsAction::stop() {
    wrapper->stop();
}

// Translates the codes 6 to 10 one by one; any other code, such as 5 or 11, counts as FAILED.
// SERVER_UNREACHEABLE is not among the results.
std::int32_t credentialStatusForCode(int code) {
    switch (code) {
    case 6:
        return online::USED;
    case 7:
        return online::INVALID_PWD;
    case 8:
        return online::ACCOUNT_EXPIRED;
    case 9:
        return online::ACCOUNT_FULL;
    case 10:
        return online::NO_EXIST;
    default:
        return online::FAILED;
    }
}

OnlineLoginAction::OnlineLoginAction(std::shared_ptr<events::EventQueue> eventQueue,
                                     std::shared_ptr<KessaroWrapper> wrapper, std::u16string login,
                                     std::u16string password)
    : eventQueue(std::move(eventQueue)), wrapper(std::move(wrapper)), login(std::move(login)),
      password(std::move(password)) {}

// A good login pushes no event; returning is the only sign of it. Exceptions other than
// NubiloException pass through unchanged and without an event.
void OnlineLoginAction::execute() {
    try {
        wrapper->onlineLogin(login, password);
    } catch (const online::NubiloException& failure) {
        // Pushed before the throw, because the exception has a fixed text and only the event tells
        // why the login was refused.
        eventQueue->push(std::make_shared<online::SetCredentialEndEvent>(credentialStatusForCode(failure.getCode())),
                         false);
        throw tools::SerializableException("Online login failed", 0);
    }
}

// Hands the credentials over without calling onlineLogin; nothing is reported, and an exception
// would reach the caller.
void OnlineLoginAction::setCredentials() {
    wrapper->setCredentials(login, password);
}

void OnlineLoginAction::stop() {
    wrapper->stop();
}

GetOnlineAccountSpaceAction::GetOnlineAccountSpaceAction(std::shared_ptr<events::EventQueue> eventQueue,
                                                         std::shared_ptr<KessaroWrapper> wrapper)
    : eventQueue(std::move(eventQueue)), wrapper(std::move(wrapper)) {}

void GetOnlineAccountSpaceAction::execute() {
    try {
        const auto [used, total] = wrapper->getAccountSpace();
        // The event holds text, so the numbers are written as decimal digits: 12 becomes "12".
        eventQueue->push(std::make_shared<online::GetOnlineAccountSpaceEvent>(
                             tools::fromUtf8(std::to_string(used)), tools::fromUtf8(std::to_string(total))),
                         false);
    } catch (const std::exception&) {
        // The space stays unknown; nothing is reported.
    }
}

// Asks the wrapper anew on each call and pushes no event; on failure the result is a default
// OnlineSpace.
online::OnlineSpace GetOnlineAccountSpaceAction::getSpace() {
    try {
        const auto [used, total] = wrapper->getAccountSpace();
        return {used, total};
    } catch (const std::exception&) {
        return {};
    }
}

CreateKessaroAccountAction::CreateKessaroAccountAction(std::shared_ptr<events::EventQueue> eventQueue,
                                                       std::shared_ptr<KessaroWrapper> wrapper, std::u16string login,
                                                       std::u16string password, std::u16string language,
                                                       std::u16string device)
    : eventQueue(std::move(eventQueue)), wrapper(std::move(wrapper)), login(std::move(login)),
      password(std::move(password)), language(std::move(language)), device(std::move(device)) {}

// Reports a failure through the end event alone: neither handler throws again, so a caller has to
// read the event to learn the outcome.
void CreateKessaroAccountAction::execute() {
    eventQueue->push(std::make_shared<online::CreateOnlineAccountBeginEvent>(), false);
    auto end = std::make_shared<online::CreateOnlineAccountEndEvent>();
    try {
        wrapper->createAccount(login, password, language, device);
        // Reached only if createAccount returned; an exception skips both setters and leaves the
        // event without an account.
        end->setStatus(online::SUCCESS);
        end->setAccount(std::make_shared<online::OnlineAccount>(login, password, 1, false));
    } catch (const online::NubiloException& failure) {
        tools::sleep(failurePause);
        end->setStatus(online::FAILED);
        end->setError(failure.getCode(), failure.what());
    } catch (const std::exception& failure) {
        tools::sleep(failurePause);
        end->setStatus(online::FAILED);
        // Exceptions without a code of their own are reported with -1.
        end->setError(-1, failure.what());
    }
    // The single push for all outcomes, so that the begin event is followed by one end event
    // whichever branch was taken.
    eventQueue->push(end, false);
}

// In the initializer the name folder means the parameter, the shared folder; in the body
// this->folder is the private folder made from it. A failure to make one leaves the constructor as
// an exception.
KessaroActionFactory::KessaroActionFactory(std::shared_ptr<events::EventQueue> eventQueue,
                                           const std::u16string& productId, const std::u16string& pathText,
                                           const std::u16string& folder, KessaroServiceSettings settings,
                                           CrawlerWait wait)
    : eventQueue(std::move(eventQueue)), folder(privateFolderIn(folder)) {
    try {
        // Has to come before the wrapper is created, since the wrapper gets this same folder to
        // work in.
        tools::FileSystemTools::remove(tools::joinPath(this->folder, u"OnlineData"));
    } catch (const std::exception&) {
        // A leftover the partner engine will deal with.
    }
    wrapper = std::make_shared<KessaroWrapper>(pathText, this->folder, productId, std::move(settings),
                                               std::move(wait));
}

std::shared_ptr<actions::IAction>
KessaroActionFactory::newCreateOnlineAccountAction(const std::u16string& login, const std::u16string& password,
                                                   const std::u16string& vendorId, const std::u16string& productId,
                                                   const std::u16string& language) {
    // Here productId is the parameter of this call, not the one the factory was built with; "0781"
    // and "5567" give the device "0781/5567".
    return std::make_shared<CreateKessaroAccountAction>(eventQueue, wrapper, login, password, language,
                                                        vendorId + u"/" + productId);
}

std::shared_ptr<online::INubiloAction>
KessaroActionFactory::newBackupAction(const std::u16string& login, const std::u16string& password,
                                      const std::u16string& profileName, std::shared_ptr<options::SyncRule> rule) {
    // The rule is read now, not when the action runs, so later changes to it have no effect on
    // this action. Without a rule the selection is empty: no folders and no size limit.
    return std::make_shared<NubiloAction>(eventQueue, wrapper, login, password, profileName,
                                          rule ? readBackupSelection(*rule) : PartnerBackupSelection{});
}

std::shared_ptr<online::IGetOnlineUrlsAction> KessaroActionFactory::newGetOnlineUrlsAction(const std::u16string& login) {
    return std::make_shared<GetOnlineUrlsAction>(eventQueue, wrapper, login);
}

std::shared_ptr<online::IOnlineLoginAction> KessaroActionFactory::newOnlineLoginAction(const std::u16string& login,
                                                                                       const std::u16string& password) {
    return std::make_shared<OnlineLoginAction>(eventQueue, wrapper, login, password);
}

std::shared_ptr<online::IGetOnlineAccountSpaceAction> KessaroActionFactory::newGetOnlineAccountSpaceAction() {
    return std::make_shared<GetOnlineAccountSpaceAction>(eventQueue, wrapper);
}

KessaroActionFactoryMaker::KessaroActionFactoryMaker(std::shared_ptr<online::IOnlineActionFactoryMaker> ownServiceMaker,
                                                     CrawlerWait wait)
    : ownServiceMaker(std::move(ownServiceMaker)), wait(std::move(wait)) {}

std::shared_ptr<online::IOnlineActionFactory> KessaroActionFactoryMaker::make(std::int32_t provider,
                                                                              const online::OnlineFactoryParts& parts) {
    // Provider 2 never reaches the partner code; with no own maker the result is null, which the
    // caller has to expect.
    if (provider == 2)
        return ownServiceMaker ? ownServiceMaker->make(provider, parts) : nullptr;
    // The client text becomes the product id and the data path the path text. The wait is copied,
    // not moved, because make can be called again; exceptions from the factory's constructor pass
    // through.
    return std::make_shared<KessaroActionFactory>(parts.eventQueue, parts.clientText, parts.dataPath,
                                                  parts.temporaryFolder, kessaroServiceSettings(), wait);
}

} // namespace tvn::kessaro
