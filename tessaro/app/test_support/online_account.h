#pragma once

// The online backup's account for the sessions: the fake account and storage services
// on the loopback, in a process of their own, and a session profile whose online
// settings name their account.

#include "tessaro/app/test_support/program_session.h"

#include "platform/places/places.h"
#include "tessaro/app_services/option_tolvane.h"

#include <filesystem>
#include <string>

namespace program_session {

// The engine the program's own online services run on.
constexpr int OwnEngineProvider = 2;

// The services' process, started with the file where it lists the names it stores; the
// engine inside the program reads their settings from its environment, which this sets.
class FakeOnlineServices {
public:
    FakeOnlineServices(const fs::path& storedNames, tvn::testfiles::ScopedEnvironment& environment)
        : process_(ONLINE_SERVICES_PEER_PATH, {storedNames.string()}) {
        for (std::string line = process_.ReadLine(); !line.empty() && line != "ready"; line = process_.ReadLine()) {
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                environment.Set("TESSARO_ENGINE_VARIABLE_" + line.substr(0, equals), line.substr(equals + 1));
        }
        // A fifth of each of the plug-in's waits keeps the runs short.
        environment.Set("TESSARO_NUBILO_WAIT_PERCENT", std::string("20"));
    }
    ~FakeOnlineServices() {
        process_.CloseInput();
        process_.Wait();
    }
    FakeOnlineServices(const FakeOnlineServices&) = delete;
    FakeOnlineServices& operator=(const FakeOnlineServices&) = delete;

private:
    ChildProcess process_;
};

// The online settings folder of the profile "Sample" on the drive `drive`; empty when the
// profile does not open.
inline std::u16string OnlineFolderOf(const tvn::testfiles::TemporaryFolder& root) {
    tvnSync::CSyncRules rules;
    tvnSync::CProfileManager manager(root.Wide("drive") + u"\\TolvaneData", rules);
    tvnSync::IProfile* profile = nullptr;
    if (manager.SelectProfile(u"Sample") != 0 || manager.GetCurrentProfile(profile) != 0 || profile == nullptr)
        return {};
    const std::u16string online = profile->GetOnlineDataPath();
    manager.CloseCurrentProfile();
    return online;
}

// The services' account in the profile's online settings, the backup starting on its
// own unless `manualStart`, and `folder` as the one folder it backs up with every kind of
// file; false when the profile's files could not be written.
inline bool GiveTheProfileAnOnlineAccount(const tvn::testfiles::TemporaryFolder& root, const fs::path& folder,
                                          bool manualStart) {
    const std::u16string online = OnlineFolderOf(root);
    if (online.empty())
        return false;
    fs::create_directories(platform::ToLinuxPath(online));
    COptionTolvane settings;
    if (settings.Open(online + u"\\settings.kro") != OPTION_OK)
        return false;
    settings.SetOptionEncrypted(u"OPTION1", std::u16string(u"anna"));
    settings.SetOptionEncrypted(u"OPTION2", std::u16string(u"se&cr+t"));
    settings.SetOption(u"OPTION3", 1);
    settings.SetOption(u"OPTION4", manualStart ? 1 : 0);
    settings.SetOption(u"OPTION5", OwnEngineProvider);
    if (settings.Close(OptionCloseAfterSaving) != OPTION_OK)
        return false;
    COptionTolvane choice;
    if (choice.Open(online + u"\\onlineoptions.kro") != OPTION_OK)
        return false;
    choice.SetOptionEncrypted(u"OPT0", 1);
    choice.SetOptionEncrypted(u"OPT1", platform::ToWindowsPath(folder));
    choice.SetOption(u"ALL", 1);
    return choice.Close(OptionCloseAfterSaving) == OPTION_OK;
}

} // namespace program_session
