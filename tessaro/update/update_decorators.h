#pragma once

// What the program reaches the update client through: a forwarding base, the
// decorator that hides campaigns the user declined, a caching decorator, and
// the process-wide singleton that builds the chain (and so sends the query)
// on first use in each pass of the controller.

#include "tessaro/update/auto_update.h"

#include <memory>
#include <string>

class AutoUpdateDecorator : public IAutoUpdate {
public:
    // The wrapped client is not owned.
    explicit AutoUpdateDecorator(IAutoUpdate* wrapped) : cWrapped(wrapped) {}

    int ShouldIUpdate(bool& update) override;
    int GetDownloadURL(std::string& url) override;
    int GetLocalURL(std::u16string& path) override;
    int DownloadLastestVersion(const std::u16string& folder, IProgress* progress) override;
    int GetMarketingCampain(const std::string& language, std::string& url, int& id,
                            std::string& title) override;
    int CheckParameters() override { return CheckInputParameters(); }
    int GetHomePage(std::u16string& page) override;
    int GetOnlineProviderFromUpdate(std::u16string& provider) override;

    int CheckInputParameters();

protected:
    IAutoUpdate* cWrapped;
};

class CAutoUpdateStorageDecorator : public AutoUpdateDecorator {
public:
    // Campaigns found in the file at the path (the current profile's
    // "mcs.dat" when none is given) come back as none.
    explicit CAutoUpdateStorageDecorator(IAutoUpdate* wrapped, std::u16string campaignFile = {})
        : AutoUpdateDecorator(wrapped), cCampaignFile(std::move(campaignFile)) {}

    int GetMarketingCampain(const std::string& language, std::string& url, int& id,
                            std::string& title) override;

private:
    std::u16string cCampaignFile;
};

// Complete but created by no part of the program. One flag serves all three
// answers: after any one of them succeeded, the other two answer their
// cached values as they are.
class CacheAutoUpdate : public AutoUpdateDecorator {
public:
    using AutoUpdateDecorator::AutoUpdateDecorator;

    int ShouldIUpdate(bool& update) override;
    int GetMarketingCampain(const std::string& language, std::string& url, int& id,
                            std::string& title) override;
    int GetHomePage(std::u16string& page) override;

private:
    bool cServerContacted = false;
    bool cUpdate = false;
    std::string cCampaignUrl;
    int cCampaignId = 0;
    std::string cCampaignTitle;
    std::u16string cHomePage;
};

class CSingletonAutoupdate {
public:
    // Waits for the lock without limit; the first caller builds the chain.
    static CSingletonAutoupdate* GetInstance();
    // The chain when it is built, without waiting and without building it: null
    // while another thread holds the lock (its query under way) or before the
    // first GetInstance. For the UI thread, which must not wait for the service.
    static CSingletonAutoupdate* GetInstanceIfReady();
    // Deletes the chain; the next GetInstance asks the service again.
    static void TerminateInstance();

    IAutoUpdate* GetUpdate() { return cTop.get(); }

    ~CSingletonAutoupdate();

private:
    CSingletonAutoupdate();

    std::unique_ptr<IAutoUpdate> cClient;
    std::unique_ptr<IAutoUpdate> cTop;
};
