#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kessaro_adapter/options/host_properties.h"
#include "kessaro_adapter/options/serializable.h"
#include "kessaro_adapter/options/sync_rule.h"

namespace tvn::options {

// The user-interface settings. A new section has an empty language and version; a "gui"
// element without them reads as "EN" and "0.0.0000".
class Gui : public ISerializable {
public:
    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;

    bool isWarnBeforeDeletion() const;
    void setWarnBeforeDeletion(bool value);
    bool isAutoCheckForUpdate() const;
    void setAutoCheckForUpdate(bool value);
    const std::string& getLanguage() const;
    const std::string& getVersion() const;
    void setLanguage(const std::string& value);
    void setVersion(const std::string& value);

private:
    bool warnBeforeDeletion = false;
    bool autoCheckForUpdate = true;
    std::string language;
    std::string version;
};

// The engine settings. A new section keeps 3 revisions, an element without
// "nbRevisionToKeep" reads as 1; "s3Mode" is written but always reads as false.
class Engine : public ISerializable {
public:
    // A "nbRevisionToKeep" or "retry" that is no whole decimal throws
    // boost::bad_lexical_cast.
    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;

    bool isSetupDone() const;
    void setSetupDone(bool value);
    bool isS3Mode() const;
    void setS3Mode(bool value);
    bool isDoLiveSync() const;
    void setDoLiveSync(bool value);
    bool isDoSyncInStart() const;
    void setDoSyncInStart(bool value);
    bool isDoShowTutorial() const;
    void setDoShowTutorial(bool value);
    bool isFileVerificationEnabled() const;
    void setFileVerificationEnabled(bool value);
    std::int32_t getNbRevisionToKeep() const;
    void setNbRevisionToKeep(std::int32_t value);
    std::int32_t getFileVerificationRetry() const;
    void setFileVerificationRetry(std::int32_t value);
    std::string getUuid() const;
    void setUuid(const std::string& value);

private:
    bool setupDone = false;
    bool s3Mode = false;
    bool doLiveSync = false;
    bool doSyncInStart = true;
    bool doShowTutorial = true;
    bool fileVerificationEnabled = false;
    std::int32_t nbRevisionToKeep = 3;
    std::int32_t fileVerificationRetry = 0;
    std::string uuid;
};

// Campaigns the user asked not to see again.
class Marketing : public ISerializable {
public:
    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;

    bool isBlacklisted(const std::string& campaign) const;
    void addToBlacklist(const std::string& campaign);

private:
    std::vector<std::string> blacklist;
};

// The settings part of a profile: the "options" element with "mainHost", "gui",
// "marketing", "engine" and "syncRules". Reading replaces every section; a missing
// section reads as its defaults.
class Options : public ISerializable {
public:
    using SyncRuleList = std::vector<std::shared_ptr<SyncRule>>;

    // With a host properties factory the main host starts with the factory's pairs.
    Options(const std::shared_ptr<ITargetFactory>& targetFactory,
            const std::shared_ptr<IFilterFactory>& filterFactory,
            const std::shared_ptr<IHostPropertiesFactory>& hostPropertiesFactory);

    void read(const TiXmlElement& element) override;
    void write(TiXmlElement& element) const override;

    std::shared_ptr<HostProperties> getMainHost() const;
    std::shared_ptr<Gui> getGui() const;
    std::shared_ptr<Engine> getEngine() const;
    std::shared_ptr<Marketing> getMarketing() const;
    std::shared_ptr<ITargetFactory> getTargetFactory() const;
    std::shared_ptr<IFilterFactory> getFilterFactory() const;
    SyncRuleList& getSyncRules();
    const SyncRuleList& getSyncRules() const;
    // The first matching rule, appended when there is none.
    std::shared_ptr<SyncRule> getOrCreateSyncRule(SyncRule::Type type,
                                                  SyncRule::Location location);
    // The last matching rule, or empty.
    std::shared_ptr<SyncRule> findSyncRule(SyncRule::Type type,
                                           SyncRule::Location location) const;
    // Replaces the online rules by one online copy of each local rule, after the local
    // ones; a local rule without targets gets the user folders online.
    void deriveOnlineSyncRules();

private:
    std::shared_ptr<HostProperties> mainHost;
    std::shared_ptr<Gui> gui;
    std::shared_ptr<Engine> engine;
    SyncRuleList syncRules;
    std::shared_ptr<IHostPropertiesFactory> hostPropertiesFactory;
    std::shared_ptr<ITargetFactory> targetFactory;
    std::shared_ptr<IFilterFactory> filterFactory;
    std::shared_ptr<Marketing> marketing;
};

} // namespace tvn::options
