# Every outside library the suite uses, found once and offered as a target.
# Installed by scripts/install-deps.sh; nothing is downloaded at build time.
# Build-time generators; Debian's interpreter starts faster than a version shim.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(XercesC REQUIRED)
# The Exchange answers are read as a stream with it.
find_package(LibXml2 REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS
  thread filesystem system iostreams regex date_time serialization program_options)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(GSOAP REQUIRED IMPORTED_TARGET gsoapssl++)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
# The installed font families, for the font of each language.
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
# The mail stores' stand-ins parse and build messages with it.
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
if(TESSARO_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

add_library(dep::minizip ALIAS PkgConfig::MINIZIP)
add_library(dep::tinyxml ALIAS PkgConfig::TINYXML)
add_library(dep::gsoap ALIAS PkgConfig::GSOAP)
add_library(dep::cryptopp ALIAS PkgConfig::CRYPTOPP)
add_library(dep::gmime ALIAS PkgConfig::GMIME)
