// The built engine library, loaded as the plug-in's host loads it: provider 2 through its
// exports against the fake account and storage services on 127.0.0.1. The library's engine
// is its own copy: it takes the services' settings from the environment when it loads.

#include "kessaro_adapter/online/services/test_support/online_test_services.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/partner/partner_records.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

namespace KessaroAdapted {
namespace {

using namespace std::chrono_literals;

// A missing symbol gives a null pointer, not an error, and the cast passes it on. The function
// type is the caller's word: nothing here compares it with the real export.
template <class Function> Function* exported(void* library, const char* symbol) {
    return reinterpret_cast<Function*>(dlsym(library, symbol));
}

// The exports used here, by their signatures (the test does not link the library).
struct LibraryExports {
    // The mangled names encode the parameter types (b for bool, i for int, PKDs for const
    // char16_t*), so changing a parameter of an export makes its lookup null. The return type is
    // not encoded: a change there still resolves and has to be carried over by hand. The exports
    // are called without an object, so they must be static members.
    explicit LibraryExports(void* library)
        : setOnlineProvider(exported<void(int)>(library, "_ZN14KessaroAdapted13CrawlerFacade17SetOnlineProviderEi")),
          initialize(exported<void(bool, const char16_t*)>(
              library, "_ZN14KessaroAdapted13CrawlerFacade17InitializeKessaroEbPKDs")),
          setCredentials(exported<void(const char16_t*, const char16_t*)>(
              library, "_ZN14KessaroAdapted13CrawlerFacade14SetCredentialsEPKDsS2_")),
          setProfileName(exported<void(const char16_t*)>(
              library, "_ZN14KessaroAdapted13CrawlerFacade14SetProfileNameEPKDs")),
          setBackupFolders(exported<void(const char16_t**, int)>(
              library, "_ZN14KessaroAdapted13CrawlerFacade16SetBackupFoldersEPPKDsi")),
          launch(exported<bool(bool, bool, const char16_t*)>(
              library, "_ZN14KessaroAdapted13CrawlerFacade13LaunchKessaroEbbPKDs")),
          isBackupRunning(exported<bool()>(library, "_ZN14KessaroAdapted13CrawlerFacade15IsBackupRunningEv")),
          progress(exported<KessaroNative::BackupProgressState()>(
              library, "_ZN14KessaroAdapted13CrawlerFacade15GetProgressInfoEv")),
          tearDown(exported<void()>(library, "_ZN14KessaroAdapted13CrawlerFacade8TearDownEv")) {}

    // Has to hold before the first call through these pointers, since calling a null one is
    // undefined.
    bool complete() const {
        return setOnlineProvider && initialize && setCredentials && setProfileName && setBackupFolders && launch &&
               isBackupRunning && progress && tearDown;
    }

    void (*setOnlineProvider)(int);
    void (*initialize)(bool, const char16_t*);
    void (*setCredentials)(const char16_t*, const char16_t*);
    void (*setProfileName)(const char16_t*);
    void (*setBackupFolders)(const char16_t**, int);
    bool (*launch)(bool, bool, const char16_t*);
    bool (*isBackupRunning)();
    // Returned by value across the library boundary, so the test and the library must be built
    // with the same layout of this struct.
    KessaroNative::BackupProgressState (*progress)();
    void (*tearDown)();
};

TEST(BuiltEngineLibrary, OneBackupUnderProviderTwoGoesThroughTheExportsToTheServices) {
    tvn::ombrel::testing::OnlineTestServices services;
    for (const char16_t* name : {u"OMBREL_PARTNER_ID", u"OMBREL_SERVICE_BASE_URL", u"LUNDER_SERVICE_BASE_URL",
                                 u"ONLINE_CA_FILE", u"WPK1TestPartner", u"WPK2TestPartner", u"WPK3TestPartner",
                                 u"SPK1TestPartner", u"SPK2TestPartner", u"SPK3TestPartner"}) {
        // Read from the test's own copy of the settings and passed on under a prefixed name, for
        // example TESSARO_ENGINE_VARIABLE_ONLINE_CA_FILE. This has to be done before dlopen; the
        // final 1 overwrites a value that is already set.
        const std::string value = tvn::tools::toUtf8(tvn::options::getVariable(name));
        ::setenv(("TESSARO_ENGINE_VARIABLE_" + tvn::tools::toUtf8(name)).c_str(), value.c_str(), 1);
    }
    tvn::testfiles::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "docs");
    for (const char* name : {"a.txt", "b.txt"})
        std::ofstream(folder.path() / "docs" / name) << "content of " << name;

    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here
    // with a dlerror text and not in the middle of the run. RTLD_LOCAL keeps its symbols out of
    // the scope used by libraries loaded later.
    void* library = dlopen(ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const LibraryExports facade(library);
    ASSERT_TRUE(facade.complete());
    facade.setOnlineProvider(2);
    facade.initialize(true, u"");
    facade.setCredentials(u"anna", u"se&cr+t");
    facade.setProfileName(u"Tessaro");
    // The engine names a real folder from the root "C:".
    const std::u16string docs = u"C:" + tvn::tools::fromUtf8((folder.path() / "docs").string());
    // Points into docs, which must stay alive and unchanged during the call; the 1 passed along is
    // the length of this array.
    const char16_t* folders[] = {docs.c_str()};
    facade.setBackupFolders(folders, 1);
    ASSERT_TRUE(facade.launch(false, true, u"Nubilo.exe"));
    // The loop also ends after 20 s, so the check behind it is what tells a finished run from one
    // that timed out.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (facade.isBackupRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(facade.isBackupRunning());
    const KessaroNative::BackupProgressState state = facade.progress();
    EXPECT_EQ(state.phase, 3);
    // Only the two files count; the included folder itself is not an item.
    EXPECT_EQ(state.filesUploaded, 2);
    EXPECT_EQ(state.filesFailed, 0);
    facade.tearDown();

    // Collected as a set because the order in which the files were stored does not matter here.
    std::set<std::string> names;
    for (const auto& file : services.storage.files())
        names.insert(file.name);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(services.accounts.refusals().empty()) << ::testing::PrintToString(services.accounts.refusals());
    // Left loaded: the library's threads are gone, its statics stay until the process ends.
}

} // namespace
} // namespace KessaroAdapted
