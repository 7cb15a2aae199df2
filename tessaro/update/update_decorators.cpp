/*
 * Implements the layers between the program and the update client. Calls enter through the object
 * that CSingletonAutoupdate::GetUpdate returns, a CAutoUpdateStorageDecorator that forwards to the
 * AutoUpdate_v1_8 client and blanks campaigns the user declined. CacheAutoUpdate is another layer
 * of the same kind, which remembers the first successful answer. The singleton's lock is held
 * while the chain is built, so concurrent first callers share one chain and one query.
 */
#include "tessaro/update/update_decorators.h"

#include "tessaro/app_services/application.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/drive_detection.h"
#include "tessaro/toolbox/my_critical_section.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/update/ansi_text.h"
#include "tessaro/update/campaign_store.h"

using update_detail::ToAnsi;

int AutoUpdateDecorator::ShouldIUpdate(bool& update) { return cWrapped->ShouldIUpdate(update); }

int AutoUpdateDecorator::GetDownloadURL(std::string& url) { return cWrapped->GetDownloadURL(url); }

int AutoUpdateDecorator::GetLocalURL(std::u16string& path) { return cWrapped->GetLocalURL(path); }

int AutoUpdateDecorator::DownloadLastestVersion(const std::u16string& folder, IProgress* progress) {
    return cWrapped->DownloadLastestVersion(folder, progress);
}

int AutoUpdateDecorator::GetMarketingCampain(const std::string& language, std::string& url,
                                             int& id, std::string& title) {
    return cWrapped->GetMarketingCampain(language, url, id, title);
}

int AutoUpdateDecorator::GetHomePage(std::u16string& page) { return cWrapped->GetHomePage(page); }

int AutoUpdateDecorator::GetOnlineProviderFromUpdate(std::u16string& provider) {
    return cWrapped->GetOnlineProviderFromUpdate(provider);
}

// The decorator's CheckParameters lands here and goes on to the wrapped object's CheckParameters,
// so in a stack of decorators the check travels down layer by layer.
int AutoUpdateDecorator::CheckInputParameters() { return cWrapped->CheckParameters(); }

int CAutoUpdateStorageDecorator::GetMarketingCampain(const std::string& language,
                                                     std::string& url, int& id,
                                                     std::string& title) {
    TraceWrite(30, u"CAutoUpdateStorageDecorator::GetMarketingCampain");
    // The wrapped result is returned unchanged below, so a declined campaign looks to the caller
    // like a successful answer without a campaign: id 0 and empty texts.
    const int result = cWrapped->GetMarketingCampain(language, url, id, title);
    // The path is worked out on each call, so with no fixed file a change of profile takes effect
    // at the next question.
    const std::u16string file =
        cCampaignFile.empty() ? CMarketingCampainStorage::CurrentProfileFile() : cCampaignFile;
    CMarketingCampainStorage storage(file);
    // Starts as false, so a lookup that does not set the flag leaves the campaign visible.
    bool declined = false;
    storage.isStoreId(id, declined);
    if (declined) {
        url.clear();
        title.clear();
        id = 0;
    }
    return result;
}

int CacheAutoUpdate::ShouldIUpdate(bool& update) {
    if (cServerContacted) {
        update = cUpdate;
        return 0;
    }
    const int result = cWrapped->ShouldIUpdate(update);
    // A failure is not remembered, so the next call asks the wrapped client again.
    if (result == 0) {
        cUpdate = update;
        cServerContacted = true;
    }
    return result;
}

int CacheAutoUpdate::GetMarketingCampain(const std::string& language, std::string& url, int& id,
                                         std::string& title) {
    if (cServerContacted) {
        url = cCampaignUrl;
        id = cCampaignId;
        title = cCampaignTitle;
        return 0;
    }
    const int result = cWrapped->GetMarketingCampain(language, url, id, title);
    // Address, id and title are stored together, so a cached campaign is not mixed from two
    // answers.
    if (result == 0) {
        cCampaignUrl = url;
        cCampaignId = id;
        cCampaignTitle = title;
        cServerContacted = true;
    }
    return result;
}

int CacheAutoUpdate::GetHomePage(std::u16string& page) {
    if (cServerContacted) {
        page = cHomePage;
        return 0;
    }
    const int result = cWrapped->GetHomePage(page);
    if (result == 0) {
        cHomePage = page;
        cServerContacted = true;
    }
    return result;
}

namespace {

// Created on first use and deliberately not deleted, so the lock stays usable while other static
// objects are destroyed at exit.
MyCriticalSection& SingletonLock() {
    static MyCriticalSection* lock = new MyCriticalSection;
    return *lock;
}

// Null means that no chain exists. Both getters read it under SingletonLock.
CSingletonAutoupdate* theInstance = nullptr;

} // namespace

CSingletonAutoupdate::CSingletonAutoupdate() {
    TraceWrite(30, u"CSingletonAutoupdate::CSingletonAutoupdate");
    IBrandingDealer* branding = GetBrandingDealer();
    // Without branding the product number falls back to 2 and the affiliate to an empty text.
    const int product = branding ? branding->GetProductNumber() : 2;
    const std::string version = ToAnsi(std::u16string(ProgramVersionText()));
    const std::string affiliate = branding ? ToAnsi(branding->GetAffiliate()) : std::string();
    std::u16string vid;
    std::u16string pid;
    std::u16string serial;
    // With no application object the ids stay empty and are passed on like that. The serial is
    // filled in by the same call but not given to the client.
    if (IApplication* application = GetApplication())
        GetUsbInformations(application->GetProgramPath(), vid, pid, serial);
    cClient = std::make_unique<AutoUpdate_v1_8>(product, version, affiliate, ToAnsi(vid),
                                                ToAnsi(pid));
    // The decorator keeps a plain pointer to the client, so the client has to exist first. No file
    // is named, which selects the current profile's campaign file.
    cTop = std::make_unique<CAutoUpdateStorageDecorator>(cClient.get());
}

CSingletonAutoupdate::~CSingletonAutoupdate() {
    cClient.reset();
    cTop.reset();
}

CSingletonAutoupdate* CSingletonAutoupdate::GetInstance() {
    // Held across the constructor, which may wait for the service. A second thread waits here and
    // then finds the finished chain.
    SingletonLock().Lock(INFINITE);
    if (theInstance == nullptr)
        theInstance = new CSingletonAutoupdate;
    SingletonLock().Unlock();
    return theInstance;
}

CSingletonAutoupdate* CSingletonAutoupdate::GetInstanceIfReady() {
    // A zero timeout gives up at once when another thread is inside, for instance while it builds
    // the chain.
    if (!SingletonLock().Lock(0))
        return nullptr;
    CSingletonAutoupdate* instance = theInstance;
    SingletonLock().Unlock();
    return instance;
}

// Pointers obtained earlier, including those from GetUpdate, are dead after this call. The null
// lets the next GetInstance build a new chain.
void CSingletonAutoupdate::TerminateInstance() {
    delete theInstance;
    theInstance = nullptr;
}
