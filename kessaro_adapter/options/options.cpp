/*
 * Moves the user's settings between an "options" element and the objects that hold them. Options
 * owns one object for each section and a list of sync rules, all through shared pointers, and
 * hands these pointers out, so callers edit the live settings in place. Reading builds new objects
 * and swaps them in at the end, which means a pointer fetched before a read still refers to the
 * old settings. Rules are looked up by type and location, and the online rules can be rebuilt from
 * the local ones.
 */
#include "kessaro_adapter/options/options.h"

#include <algorithm>

#include <boost/lexical_cast.hpp>
#include <tinyxml.h>

#include "kessaro_adapter/options/user_folder_targets.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::options {

namespace {

// InsertEndChild stores a clone, so the temporary may go away; the returned pointer is to the
// clone, which the parent owns. Fill the element through this pointer.
TiXmlElement* appendChild(TiXmlElement& parent, const char* name) {
    return parent.InsertEndChild(TiXmlElement(name))->ToElement();
}

// Strict whole-text decimal; boost::bad_lexical_cast otherwise.
std::int32_t readIntAttribute(const TiXmlElement& element, const char* name,
                              const char* defaultValue) {
    // The default stands in only for a missing attribute. One that is present but empty reaches
    // the cast and throws, as do "2x" and a number beyond 32 bits. A negative number passes.
    return boost::lexical_cast<std::int32_t>(
        tools::readAttribute(&element, name, defaultValue, false));
}

// A missing section reads as an empty element would, so it gets the read defaults (a
// gui in "EN", one revision kept), the same as a section whose attributes are missing.
template <typename Section>
std::shared_ptr<Section> readSection(const TiXmlElement& element, const char* name) {
    auto section = std::make_shared<Section>();
    const TiXmlElement* child = element.FirstChildElement(name);
    // The conditional yields a temporary copy of the element, gone after this statement, so a
    // section must copy what it needs and keep no pointer into it.
    section->read(child ? *child : TiXmlElement(name));
    return section;
}

} // namespace

void Gui::read(const TiXmlElement& element) {
    warnBeforeDeletion = tools::readBoolAttribute(&element, "warnBeforeDeletion", false);
    autoCheckForUpdate = tools::readBoolAttribute(&element, "autoCheckForUpdate", true);
    // Free text: no check against a list of known languages is made here.
    language = tools::readAttribute(&element, "language", "EN", true);
    version = tools::readAttribute(&element, "version", "0.0.0000", true);
}

void Gui::write(TiXmlElement& element) const {
    tools::setBoolAttribute(&element, "warnBeforeDeletion", warnBeforeDeletion);
    tools::setBoolAttribute(&element, "autoCheckForUpdate", autoCheckForUpdate);
    element.SetAttribute("language", language);
    element.SetAttribute("version", version);
}

bool Gui::isWarnBeforeDeletion() const { return warnBeforeDeletion; }
void Gui::setWarnBeforeDeletion(bool value) { warnBeforeDeletion = value; }
bool Gui::isAutoCheckForUpdate() const { return autoCheckForUpdate; }
void Gui::setAutoCheckForUpdate(bool value) { autoCheckForUpdate = value; }
const std::string& Gui::getLanguage() const { return language; }
const std::string& Gui::getVersion() const { return version; }
void Gui::setLanguage(const std::string& value) { language = value; }
void Gui::setVersion(const std::string& value) { version = value; }

// The number attributes can throw after earlier fields have been set, which leaves this object
// half updated. Options::read avoids that by reading into a new Engine and dropping it on failure.
void Engine::read(const TiXmlElement& element) {
    setupDone = tools::readBoolAttribute(&element, "isSetupDone", false);
    doLiveSync = tools::readBoolAttribute(&element, "doLiveSync", false);
    doSyncInStart = tools::readBoolAttribute(&element, "doSyncInStart", true);
    doShowTutorial = tools::readBoolAttribute(&element, "doShowTutorial", true);
    // Set outright, so that an Engine read a second time does not keep a mode chosen through
    // setS3Mode.
    s3Mode = false;
    nbRevisionToKeep = readIntAttribute(element, "nbRevisionToKeep", "1");
    uuid = tools::readChildText(&element, "uuid", "", true);
    // Both fields are reset before the optional child is looked for; otherwise an element without
    // "fileverification" would leave the values of an earlier read in place.
    fileVerificationEnabled = false;
    fileVerificationRetry = 0;
    if (const TiXmlElement* verification = element.FirstChildElement("fileverification")) {
        fileVerificationEnabled = tools::readBoolAttribute(verification, "enabled", false);
        fileVerificationRetry = readIntAttribute(*verification, "retry", "0");
    }
}

// Expects a fresh element. Attributes set twice are overwritten, but a second call would append
// another "fileverification" child, and read takes the first one it finds.
void Engine::write(TiXmlElement& element) const {
    tools::setBoolAttribute(&element, "isSetupDone", setupDone);
    tools::setBoolAttribute(&element, "doLiveSync", doLiveSync);
    tools::setBoolAttribute(&element, "doSyncInStart", doSyncInStart);
    tools::setBoolAttribute(&element, "doShowTutorial", doShowTutorial);
    tools::setBoolAttribute(&element, "s3Mode", s3Mode);
    element.SetAttribute("nbRevisionToKeep", std::to_string(nbRevisionToKeep));
    tools::appendTextElement(&element, "uuid", uuid.c_str());
    TiXmlElement* verification = appendChild(element, "fileverification");
    tools::setBoolAttribute(verification, "enabled", fileVerificationEnabled);
    verification->SetAttribute("retry", std::to_string(fileVerificationRetry));
}

bool Engine::isSetupDone() const { return setupDone; }
void Engine::setSetupDone(bool value) { setupDone = value; }
bool Engine::isS3Mode() const { return s3Mode; }
void Engine::setS3Mode(bool value) { s3Mode = value; }
bool Engine::isDoLiveSync() const { return doLiveSync; }
void Engine::setDoLiveSync(bool value) { doLiveSync = value; }
bool Engine::isDoSyncInStart() const { return doSyncInStart; }
void Engine::setDoSyncInStart(bool value) { doSyncInStart = value; }
bool Engine::isDoShowTutorial() const { return doShowTutorial; }
void Engine::setDoShowTutorial(bool value) { doShowTutorial = value; }
bool Engine::isFileVerificationEnabled() const { return fileVerificationEnabled; }
void Engine::setFileVerificationEnabled(bool value) { fileVerificationEnabled = value; }
std::int32_t Engine::getNbRevisionToKeep() const { return nbRevisionToKeep; }
void Engine::setNbRevisionToKeep(std::int32_t value) { nbRevisionToKeep = value; }
std::int32_t Engine::getFileVerificationRetry() const { return fileVerificationRetry; }
void Engine::setFileVerificationRetry(std::int32_t value) { fileVerificationRetry = value; }
std::string Engine::getUuid() const { return uuid; }
void Engine::setUuid(const std::string& value) { uuid = value; }

// Replaces the list, also with an empty one when the "blacklist" element is missing.
void Marketing::read(const TiXmlElement& element) {
    blacklist.clear();
    const TiXmlElement* list = element.FirstChildElement("blacklist");
    if (!list)
        return;
    for (const TiXmlElement* campaign = list->FirstChildElement("campaign"); campaign;
         campaign = campaign->NextSiblingElement("campaign")) {
        // Ids are trimmed and blank ones skipped: " ", "c1" and " c1 " give "c1" twice. Repeats
        // are kept, since only addToBlacklist looks for an existing entry.
        const std::string id = tools::readText(campaign, "", true);
        if (!id.empty())
            blacklist.push_back(id);
    }
}

void Marketing::write(TiXmlElement& element) const {
    // The list element is written even when there are no campaigns.
    TiXmlElement* list = appendChild(element, "blacklist");
    for (const std::string& campaign : blacklist)
        tools::appendTextElement(list, "campaign", campaign.c_str());
}

// The comparison is exact, so case and surrounding spaces count.
bool Marketing::isBlacklisted(const std::string& campaign) const {
    return std::find(blacklist.begin(), blacklist.end(), campaign) != blacklist.end();
}

void Marketing::addToBlacklist(const std::string& campaign) {
    if (!isBlacklisted(campaign))
        blacklist.push_back(campaign);
}

Options::Options(const std::shared_ptr<ITargetFactory>& targetFactory,
                 const std::shared_ptr<IFilterFactory>& filterFactory,
                 const std::shared_ptr<IHostPropertiesFactory>& hostPropertiesFactory)
    : mainHost(std::make_shared<HostProperties>()), gui(std::make_shared<Gui>()),
      engine(std::make_shared<Engine>()), hostPropertiesFactory(hostPropertiesFactory),
      targetFactory(targetFactory), filterFactory(filterFactory),
      marketing(std::make_shared<Marketing>()) {
    // The factory is asked once, here. Options::read does not ask it again, so its pairs survive a
    // read only if the "mainHost" element holds them.
    if (hostPropertiesFactory)
        mainHost = hostPropertiesFactory->create();
}

// Everything is parsed into locals before a member changes. When a number in the engine section
// throws boost::bad_lexical_cast, the previous settings and rules are still complete.
void Options::read(const TiXmlElement& element) {
    auto newMainHost = readSection<HostProperties>(element, "mainHost");
    auto newGui = readSection<Gui>(element, "gui");
    auto newMarketing = readSection<Marketing>(element, "marketing");
    auto newEngine = readSection<Engine>(element, "engine");
    SyncRuleList rules;
    if (const TiXmlElement* list = element.FirstChildElement("syncRules")) {
        for (const TiXmlElement* child = list->FirstChildElement("syncRule"); child;
             child = child->NextSiblingElement("syncRule")) {
            const SyncRule::Type type =
                tools::readAttribute(child, "type", "", true) == "MAILER" ? SyncRule::MAILER
                                                                          : SyncRule::FILE;
            // The constructor fills the rule with the target factory's folders, and rule->read
            // replaces them only when the element has "targets". LOCAL is just the starting
            // location; rule->read sets the one from the element.
            auto rule =
                std::make_shared<SyncRule>(type, targetFactory, filterFactory, SyncRule::LOCAL);
            rule->read(*child);
            rules.push_back(rule);
        }
    }
    // Parsing is over, so the new objects can take the place of the old ones, which live on while
    // a caller still holds them.
    mainHost = newMainHost;
    gui = newGui;
    engine = newEngine;
    syncRules = rules;
    marketing = newMarketing;
}

// Appends one child for each section, so the element should be fresh. The names must match those
// in Options::read, which finds sections by name and not by position; the order of the rules,
// however, is kept and matters to the lookups below.
void Options::write(TiXmlElement& element) const {
    mainHost->write(*appendChild(element, "mainHost"));
    gui->write(*appendChild(element, "gui"));
    marketing->write(*appendChild(element, "marketing"));
    engine->write(*appendChild(element, "engine"));
    TiXmlElement* list = appendChild(element, "syncRules");
    for (const std::shared_ptr<SyncRule>& rule : syncRules)
        rule->write(*appendChild(*list, "syncRule"));
}

std::shared_ptr<HostProperties> Options::getMainHost() const { return mainHost; }
std::shared_ptr<Gui> Options::getGui() const { return gui; }
std::shared_ptr<Engine> Options::getEngine() const { return engine; }
std::shared_ptr<Marketing> Options::getMarketing() const { return marketing; }
std::shared_ptr<ITargetFactory> Options::getTargetFactory() const { return targetFactory; }
std::shared_ptr<IFilterFactory> Options::getFilterFactory() const { return filterFactory; }
// Gives direct access to the list: callers can add, remove or reorder rules, and nothing here
// stops two rules from sharing a type and location.
Options::SyncRuleList& Options::getSyncRules() { return syncRules; }
const Options::SyncRuleList& Options::getSyncRules() const { return syncRules; }

std::shared_ptr<SyncRule> Options::getOrCreateSyncRule(SyncRule::Type type,
                                                       SyncRule::Location location) {
    for (const std::shared_ptr<SyncRule>& rule : syncRules) {
        if (rule->getType() == type && rule->getLocation() == location)
            return rule;
    }
    // A created rule starts with the target factory's default folders, so it need not be empty.
    auto rule = std::make_shared<SyncRule>(type, targetFactory, filterFactory, location);
    syncRules.push_back(rule);
    return rule;
}

std::shared_ptr<SyncRule> Options::findSyncRule(SyncRule::Type type,
                                                SyncRule::Location location) const {
    // Walks backwards, so with two rules of the same type and location this returns the later one,
    // while getOrCreateSyncRule returns the earlier one.
    for (auto it = syncRules.rbegin(); it != syncRules.rend(); ++it) {
        if ((*it)->getType() == type && (*it)->getLocation() == location)
            return *it;
    }
    return nullptr;
}

// Collects the new online rules aside, drops the old ones, then appends. From an online FILE rule,
// a local MAILER rule with two targets and a local FILE rule with none, the result is the two
// local rules followed by their two online ones. A second call replaces the derived rules, so they
// do not pile up.
void Options::deriveOnlineSyncRules() {
    SyncRuleList online;
    for (const std::shared_ptr<SyncRule>& rule : syncRules) {
        if (rule->getLocation() != SyncRule::LOCAL)
            continue;
        if (!rule->getTargets()->getTargets().empty()) {
            // The copy constructor gives the online rule its own targets and filters, so later
            // edits to one rule do not reach the other. The location is copied as LOCAL and has to
            // be changed.
            auto copy = std::make_shared<SyncRule>(*rule);
            copy->setLocation(SyncRule::ONLINE);
            online.push_back(copy);
            continue;
        }
        // This rule is built from scratch: it is of type FILE whatever the local rule's type,
        // carries none of its filters, and takes its folders from app::TargetFactory, not from the
        // factory given to Options.
        online.push_back(std::make_shared<SyncRule>(SyncRule::FILE,
                                                    std::make_shared<app::TargetFactory>(),
                                                    filterFactory, SyncRule::ONLINE));
    }
    // Must come after the loop, which is still walking syncRules, and before the insert, or the
    // new online rules would be erased too.
    std::erase_if(syncRules, [](const std::shared_ptr<SyncRule>& rule) {
        return rule->getLocation() == SyncRule::ONLINE;
    });
    syncRules.insert(syncRules.end(), online.begin(), online.end());
}

} // namespace tvn::options
