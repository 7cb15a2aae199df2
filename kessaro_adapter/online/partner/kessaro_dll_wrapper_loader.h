#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/win32/modules.h"

// The run-time binding of the partner's facade library: loaded by path, refused when of
// the wrong build, each function of the binding table resolved, handed out by plain name.
namespace tvn::kessaro {

// What a loader is built from.
struct KessaroDllWrapperLoaderParams {
    std::string libraryPath;
    std::int32_t expectedBuildNumber = 0;
    // Decorated name of the build-number function: int ().
    std::string buildNumberFunction;
    // Decorated export name -> plain function name, ordered by the decorated name.
    std::map<std::string, std::string> functionNames;
};

// The partner's decorated names are kept as given; on this platform the library offers
// each function as a C symbol of ours: "NubiloFacade_" followed by the name between the
// leading "?" and the first "@" ("?TearDown@CrawlerFacade@..." -> "NubiloFacade_TearDown").
std::string exportedSymbol(const std::string& decoratedName);

// The facade library's file name beside the program ("NubiloFacade.dll" on the partner's
// platform).
extern const std::u16string facadeLibraryName;
extern const std::string buildNumberFunction;
inline constexpr std::int32_t expectedBuildNumber = 1353;
// The binding table: 30 functions of the later facade interface.
const std::map<std::string, std::string>& facadeFunctionNames();

class KessaroDllWrapperLoader {
public:
    // Loads, checks and binds every function of the table, or raises std::runtime_error.
    explicit KessaroDllWrapperLoader(KessaroDllWrapperLoaderParams params);
    ~KessaroDllWrapperLoader();
    KessaroDllWrapperLoader(const KessaroDllWrapperLoader&) = delete;
    KessaroDllWrapperLoader& operator=(const KessaroDllWrapperLoader&) = delete;

    // The entry point bound under a plain name of the table; raises std::logic_error for
    // any other name.
    FARPROC getFunction(const std::string& plainName) const;
    template <class Function> Function* get(const std::string& plainName) const {
        return reinterpret_cast<Function*>(getFunction(plainName));
    }

private:
    void loadFacadeLibrary(const std::string& path);
    void checkBuildNumber(const std::string& function, std::int32_t expected);
    void resolve(const std::string& decoratedName, const std::string& plainName);
    void releaseFacadeLibrary();

    HMODULE module = nullptr;
    std::map<std::string, FARPROC> functions;
};

} // namespace tvn::kessaro
