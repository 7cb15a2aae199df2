// Loads the built libraries the way their callers do: the plug-in by file name with
// dlopen, each export by its name with dlsym. Loading with RTLD_NOW also proves that
// every library they need is found through their run paths.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};
using Module = std::unique_ptr<void, ModuleCloser>;

// Kept in memory after dlclose, as the program keeps its plug-in until it exits: the
// run-time library's process-wide state is never torn down.
Module Load(const char* path) {
    Module module(dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    EXPECT_TRUE(module) << path << ": " << dlerror();
    return module;
}

template <class Function> Function* Find(void* module, const char* name) {
    return reinterpret_cast<Function*>(dlsym(module, name));
}

TEST(Deliverables, ThePluginOffersEveryNameTheProgramBinds) {
    const Module plugin = Load(NUBILO_PATH);
    ASSERT_TRUE(plugin);
    for (const char* name : {"KessaroInitialize", "KessaroTerminate", "KessaroBackupOnline",
                             "KessaroBackupCancel", "KessaroShowDialogs", "KessaroGetWebPage",
                             "KessaroTryLogin", "KessaroCreateAccountDlg", "KessaroMigrateDlg"})
        EXPECT_NE(dlsym(plugin.get(), name), nullptr) << name;
}

// Before the program chose a provider, the engine refuses every call: no export of the
// plug-in may then report success (the program would take a login or a page for done), and
// none may let the engine's refusal out.
TEST(Deliverables, ThePluginReportsFailureBeforeAProviderIsChosen) {
    const Module plugin = Load(NUBILO_PATH);
    ASSERT_TRUE(plugin);
    using BackupOnline = int(char16_t*, char16_t*, const char16_t*, const char16_t*,
                             const char16_t*, void*);
    using TryLogin = int(const char16_t*, const char16_t*);
    using MigrateDialog = int(const char16_t*, char*, void*);
    using GetWebPage = void(char16_t*, std::int32_t*, std::uint16_t*);

    EXPECT_EQ(Find<TryLogin>(plugin.get(), "KessaroTryLogin")(u"login", u"password"), 3);

    char16_t login[260] = u"login";
    char16_t password[260] = u"password";
    EXPECT_EQ(Find<BackupOnline>(plugin.get(), "KessaroBackupOnline")(
                  login, password, u"\0", nullptr, nullptr, nullptr),
              0)
        << "no folder: nothing shown";
    EXPECT_EQ(std::u16string(login), u"login");
    EXPECT_EQ(std::u16string(password), u"password");

    char answer[520] = "untouched";
    EXPECT_EQ(Find<MigrateDialog>(plugin.get(), "KessaroMigrateDlg")(nullptr, answer, nullptr), 5);
    EXPECT_EQ(std::string(answer), "untouched");

    char16_t page[260] = u"untouched";
    std::int32_t size = 260;
    std::uint16_t kind = 1;
    Find<GetWebPage>(plugin.get(), "KessaroGetWebPage")(page, &size, &kind);
    EXPECT_EQ(std::u16string(page), u"untouched");
}

TEST(Deliverables, TheEngineLibraryAndTheRuntimeLoadOnTheirOwn) {
    EXPECT_TRUE(Load(KESSARO_ADAPTER_PATH));
    EXPECT_TRUE(Load(PLATFORM_RUNTIME_PATH));
    EXPECT_TRUE(Load(NUBILO_FACADE_PATH));
}

// The engine library is linked against the partner's facade library: without it beside
// it, it does not load, whichever provider its caller would choose.
TEST(Deliverables, TheEngineLibraryNeedsThePartnerLibraryBesideIt) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("partner-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    for (const char* library : {KESSARO_ADAPTER_PATH, PLATFORM_RUNTIME_PATH})
        fs::copy_file(library, folder / fs::path(library).filename());
    const fs::path engine = folder / fs::path(KESSARO_ADAPTER_PATH).filename();
    void* missing = dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(missing, nullptr);
    if (!missing)
        EXPECT_NE(std::string(dlerror()).find("libNubiloFacade.so"), std::string::npos);
    else
        dlclose(missing);
    fs::remove_all(folder);
}

} // namespace
