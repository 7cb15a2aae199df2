#include "kessaro_adapter/online/partner/kessaro_dll_wrapper_loader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/partner/stand_in_control.h"
#include "testing/files/temporary_folder.h"

namespace tvn::kessaro {
namespace {

KessaroDllWrapperLoaderParams paramsFor(const std::string& path) {
    return {path, expectedBuildNumber, buildNumberFunction, facadeFunctionNames()};
}

// The loader is destroyed on return, so a successful attempt does not keep its library loaded for
// the next case. Only std::runtime_error is caught; another kind of error fails the test.
std::string refusal(const std::string& path) {
    try {
        KessaroDllWrapperLoader loader(paramsFor(path));
        return "bound";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

TEST(KessaroDllWrapperLoader, RefusesWhatItCannotBindAndSaysWhy) {
    tvn::testfiles::TemporaryFolder folder;
    // This file exists, so it passes the loader's existence check and fails only at the load
    // itself, unlike the "missing" path below.
    const std::string notALibrary = folder.Write("libNubiloFacade.so", "not a library").string();
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"no file", folder.Narrow("missing/libNubiloFacade.so"), "library files doesn't exists"},
        {"not a library", notALibrary, "Can't load Kessaro library"},
        {"build 1352", FACADE_BUILD_1352, "Wrong version of Kessaro library"},
        {"build 1354", FACADE_BUILD_1354, "Wrong version of Kessaro library"},
        // FindFile and SetSubdomains are missing: the first in the table's order is named.
        {"functions missing", FACADE_LACKING,
         "Can't find Kessaro function: ?FindFile@CrawlerFacade@KessaroNative@@SA_NPB_WPAUCrawlerFileInfo@2@@Z"},
        {"no build function", FACADE_WITHOUT_BUILD, "bound"},
        {"the stand-in", FACADE_LIBRARY, "bound"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(refusal(testCase.path), testCase.expected);
    }
}

TEST(KessaroDllWrapperLoader, ABareFileNameLoadsTheFileThatWasCheckedNotOneOnTheSearchPath) {
    tvn::testfiles::TemporaryFolder folder;
    std::filesystem::copy_file(FACADE_BUILD_1354, folder.path() / "libNubiloFacade.so");
    const std::filesystem::path before = std::filesystem::current_path();
    // The copy is of build 1354 so that the outcome tells the files apart: the wrong-version
    // message can only come from a library that was found and loaded.
    std::filesystem::current_path(folder.path());
    const std::string outcome = refusal("libNubiloFacade.so");
    // Restored before the first expectation, since the working folder belongs to the process. The
    // same bare name is then tried from the old folder, where the existence check must stop it.
    std::filesystem::current_path(before);
    EXPECT_EQ(outcome, "Wrong version of Kessaro library");
    EXPECT_EQ(refusal("libNubiloFacade.so"), "library files doesn't exists") << "none in the working folder";
}

TEST(KessaroDllWrapperLoader, ALibraryReportingAnotherBuildIsRefused) {
    platform::partner::ResetStandIn();
    platform::partner::StandInScript script;
    // The very library that binds in the cases above is refused once it reports 1352, so the
    // number returned by the call decides and not the file.
    script.buildNumber = 1352;
    platform::partner::SetScript(script);
    EXPECT_EQ(refusal(FACADE_LIBRARY), "Wrong version of Kessaro library");
    platform::partner::ResetStandIn();
}

TEST(KessaroDllWrapperLoader, EveryTableFunctionIsBoundByPlainNameToTheLibrarysOwnSymbol) {
    const KessaroDllWrapperLoader loader(paramsFor(FACADE_LIBRARY));
    ASSERT_EQ(facadeFunctionNames().size(), 30u);
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so the symbols
    // compared are those of the copy the loader holds.
    void* library = dlopen(FACADE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    for (const auto& [decoratedName, plainName] : facadeFunctionNames()) {
        SCOPED_TRACE(decoratedName);
        EXPECT_EQ(exportedSymbol(decoratedName), "NubiloFacade_" + plainName);
        EXPECT_EQ(reinterpret_cast<void*>(loader.getFunction(plainName)),
                  dlsym(library, ("NubiloFacade_" + plainName).c_str()));
    }
    // Gives back the reference the dlopen above added; the loader still has its own.
    dlclose(library);
    EXPECT_EQ(exportedSymbol(buildNumberFunction), "NubiloFacade_GetBuildNumber");
    // A name outside the table has to raise instead of yielding a null address.
    EXPECT_THROW(loader.getFunction("GetMyAccountPageURL"), std::logic_error);
}

TEST(KessaroDllWrapperLoader, ABindingThatFailsLeavesNoLibraryLoaded) {
    EXPECT_EQ(refusal(FACADE_BUILD_1354), "Wrong version of Kessaro library");
    // With RTLD_NOLOAD a null result means that the library is no longer in the process, which
    // proves the release in the constructor's failure path.
    EXPECT_EQ(dlopen(FACADE_BUILD_1354, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

} // namespace
} // namespace tvn::kessaro
