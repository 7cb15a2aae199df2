# One library per subsystem folder, its tests beside it in one executable.
#
#   tessaro_folder_library(<name> [SHARED] [DEPENDS <public targets>]
#                          [PRIVATE_DEPENDS <targets>] [TEST_DEPENDS <targets>]
#                          [DELIVERABLE <file name> EXPORT_MAP <version script>])
#
# The library is made of the folder's *.cpp files; its tests are the folder's
# *_test.cpp files, linked with GoogleTest into <name>_test and registered with CTest.
# Files in a folder named test_support/ below it go into <name>_test_support, a
# library other folders' tests may link.
# SHARED folders (the platform modules that hold process-wide state: last error,
# handles, window queues, the registry) all go into one shared run-time library,
# platform_runtime (libtessaro_platform.so), so that the program, the engine library
# and the plug-in see one copy. Their folder name (platform_win32, ...) stays a name
# for that library, so dependants keep linking the folder they use; each folder keeps
# its own test executable.
#
# A DELIVERABLE folder is a shared library of its own (libKessaroAdapter.so,
# libNubilo.so), built beside the program; it exports the names its version script
# lists, which are the ones its export macro marks.
#
# Headers are included from the repository root ("platform/text/format.h").

include(${CMAKE_CURRENT_LIST_DIR}/TestCosts.cmake)

set(TESSARO_RUNTIME_DIR ${PROJECT_BINARY_DIR}/bin CACHE INTERNAL
  "Where the deliverables and the run-time library are built, as they are installed")

# The deliverables and the run-time library sit in one folder: the program finds its
# plug-in beside itself, and each finds its libraries through $ORIGIN.
function(tessaro_deliverable_output target)
  # The same run path built as installed: "$ORIGIN" and nothing else.
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${TESSARO_RUNTIME_DIR}
    LIBRARY_OUTPUT_DIRECTORY ${TESSARO_RUNTIME_DIR}
    BUILD_WITH_INSTALL_RPATH ON)
endfunction()

# Exports only the names the version script lists; everything else, including the
# standard library's template instances, stays inside the library.
function(tessaro_export_list target version_script)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${version_script}")
  # clang links the sanitizers' run time into executables only: a sanitized library
  # leaves the run time's names for the program to provide.
  if(NOT (TESSARO_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${version_script})
endfunction()

function(tessaro_platform_runtime)
  if(TARGET platform_runtime)
    return()
  endif()
  add_library(platform_runtime SHARED)
  set_target_properties(platform_runtime PROPERTIES
    OUTPUT_NAME tessaro_platform
    # Its API is the whole platform namespace and the Win32-named functions: the
    # version script states that rule instead of a macro on every declaration.
    CXX_VISIBILITY_PRESET default
    VISIBILITY_INLINES_HIDDEN OFF)
  tessaro_deliverable_output(platform_runtime)
  tessaro_export_list(platform_runtime ${PROJECT_SOURCE_DIR}/platform/runtime_exports.map)
  target_include_directories(platform_runtime PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# Adds a SHARED folder's sources to the run-time library and makes <name> a name of it.
# Dependencies on other folders of the run-time library are dropped: they are inside.
function(tessaro_runtime_folder name sources public_dependencies private_dependencies)
  tessaro_platform_runtime()
  target_sources(platform_runtime PRIVATE ${sources})
  tessaro_unity_exceptions(platform_runtime "${sources}")
  add_library(${name} ALIAS platform_runtime)
  # The layer check places the name in this folder, not in the run-time library's.
  set_property(GLOBAL PROPERTY TESSARO_ALIAS_FOLDER_${name} ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(scope PUBLIC PRIVATE)
    string(TOLOWER ${scope} lower)
    foreach(dependency IN LISTS ${lower}_dependencies)
      if(TARGET ${dependency})
        get_target_property(aliased ${dependency} ALIASED_TARGET)
        if(aliased STREQUAL "platform_runtime")
          continue()
        endif()
      endif()
      target_link_libraries(platform_runtime ${scope} ${dependency})
    endforeach()
  endforeach()
endfunction()

# Unity builds compile a target's sources in batches of sixteen, one translation unit per
# batch. Two files of one batch must not define the same file-local name (anonymous
# namespace, static): a clash shows as "redefinition of ..." in a Unity/unity_N_cxx.cxx
# file. Give the names a form unique to their file, or, in a folder you do not own, add
# a pattern for the file's name here to compile it on its own. Matched against the file
# name only, so a moved file keeps its entry.
set(TESSARO_UNITY_SEPARATE
  internal_state\\.cpp windows_1252\\.cpp dest_item\\.cpp cdb_sample_items\\.cpp
  cdb_sample_items_test\\.cpp base64_test\\.cpp registry_values_test\\.cpp
  jpeg_conversion_test\\.cpp logical_disks_info_test\\.cpp db_fill_test\\.cpp
  send_http_request_action\\.cpp send_http_request_action_test\\.cpp web_download\\.cpp
  ressource_allocator\\.cpp distribution_list_test\\.cpp
  # the catalogue's per-language checks share their table names
  [a-z][a-z]_texts_test\\.cpp english_texts_test\\.cpp
  # file-local names another file of a batch of sixteen defines too
  named_pipes\\.cpp page_fetch\\.cpp dialog_test\\.cpp mime_encoded_words\\.cpp
  shell_helpers_test\\.cpp mail_item\\.cpp direct_delivery_test\\.cpp)

# Targets whose files share many file-local names keep batches of eight.
set(TESSARO_UNITY_SMALL_BATCHES tessaro_controller tessaro_ui_setup)

# Marks the listed files among <sources>, in the folder of <target>.
function(tessaro_unity_exceptions target sources)
  if(target IN_LIST TESSARO_UNITY_SMALL_BATCHES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 8)
  endif()
  foreach(source IN LISTS sources)
    get_filename_component(file_name ${source} NAME)
    foreach(pattern IN LISTS TESSARO_UNITY_SEPARATE)
      if(file_name MATCHES "^${pattern}$")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target}
          PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# The standard library's headers the test files use most, precompiled with GoogleTest's.
# Only outside headers belong here: the layer check reads our own includes from each
# object. (Not for the optimised libraries: GCC 12 then reports its own headers' false
# -Warray-bounds findings, which it keeps quiet when they are parsed.)
set(TESSARO_PRECOMPILED_STANDARD_HEADERS
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib> <cstring>
  <filesystem> <fstream> <functional> <future> <list> <map> <memory> <mutex> <optional>
  <set> <sstream> <stdexcept> <string> <string_view> <thread> <utility> <vector>)

# GoogleTest's headers are the heaviest part of most test files: precompiled once, by a
# target of their own, and reused by every test executable (their extra definitions do
# not touch these headers). Without optimisation a test file compiles in a third of the
# time.
function(tessaro_fast_test_build exe)
  if(NOT TARGET tessaro_test_headers)
    file(WRITE ${PROJECT_BINARY_DIR}/tessaro_test_headers.cpp "// the precompiled headers' own unit\n")
    add_library(tessaro_test_headers OBJECT ${PROJECT_BINARY_DIR}/tessaro_test_headers.cpp)
    # Compiled as the executables are: a header built with -fPIC does not serve -fPIE.
    set_target_properties(tessaro_test_headers PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(tessaro_test_headers PRIVATE -fPIE)
    target_link_libraries(tessaro_test_headers PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(tessaro_test_headers PRIVATE <gtest/gtest.h> <gmock/gmock.h>
      ${TESSARO_PRECOMPILED_STANDARD_HEADERS})
    if(TESSARO_FAST_TESTS)
      target_compile_options(tessaro_test_headers PRIVATE -O0)
    endif()
  endif()
  target_precompile_headers(${exe} REUSE_FROM tessaro_test_headers)
  # A header that cannot be used is a slow build, not a broken one: say so.
  target_compile_options(${exe} PRIVATE -Winvalid-pch)
  if(TESSARO_FAST_TESTS)
    target_compile_options(${exe} PRIVATE -O0)
  endif()
endfunction()

# In the test build these libraries build unoptimised: their tests wait on files,
# sockets, timers and child processes far more than they compute, while the optimiser
# takes two thirds of their build time. The stores, the text readers, the window layer
# and the calendar and mail readers the long tests parse with stay optimised.
set(TESSARO_UNOPTIMISED_TEST_LIBRARIES "^kessaro_" "^nubilo"
  "^tessaro_adaptors_(browsers|outlook|files|exchange|oexpress|wincontacts)$")
# Of those, these compute in their tests: the engine's text catalogues fill their tables
# of every language (unoptimised, their tests take three times as long), while their
# sources, being data, build as fast optimised.
set(TESSARO_OPTIMISED_TEST_LIBRARIES kessaro_translations)

function(tessaro_folder_library name)
  cmake_parse_arguments(ARG "SHARED" "DELIVERABLE;EXPORT_MAP" "DEPENDS;PRIVATE_DEPENDS;TEST_DEPENDS"
    ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources ${all_sources})
  set(tests ${all_sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")

  if(ARG_SHARED)
    tessaro_runtime_folder(${name} "${sources}" "${ARG_DEPENDS}" "${ARG_PRIVATE_DEPENDS}")
  elseif(ARG_DELIVERABLE)
    add_library(${name} SHARED ${sources})
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_DELIVERABLE})
    tessaro_deliverable_output(${name})
    tessaro_export_list(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORT_MAP})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  else()
    add_library(${name} STATIC ${sources})
    tessaro_unity_exceptions(${name} "${sources}")
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
  endif()

  if(TESSARO_FAST_TESTS AND NOT TESSARO_BENCHMARKS AND NOT ARG_SHARED)
    foreach(pattern IN LISTS TESSARO_UNOPTIMISED_TEST_LIBRARIES)
      if(name MATCHES "${pattern}" AND NOT name IN_LIST TESSARO_OPTIMISED_TEST_LIBRARIES)
        target_compile_options(${name} PRIVATE -O0)
      endif()
    endforeach()
  endif()

  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_support/*.cpp)
  if(support_sources)
    add_library(${name}_test_support STATIC ${support_sources})
    target_link_libraries(${name}_test_support PUBLIC ${name} ${ARG_TEST_DEPENDS})
    # Fakes and fixtures run only under the tests unless benchmarks use them too, and then
    # they must run as fast as what they stand for.
    if(TESSARO_FAST_TESTS AND NOT TESSARO_BENCHMARKS)
      target_compile_options(${name}_test_support PRIVATE -O0)
    endif()
  endif()

  if(NOT tests)
    return()
  endif()
  set(exe ${name}_test)
  add_executable(${exe} ${tests})
  # Test files are compiled without optimisation, where most of the time goes into code
  # for the templates they use: the fewer batches, the fewer copies of that code.
  set_target_properties(${exe} PROPERTIES UNITY_BUILD_BATCH_SIZE 32)
  tessaro_unity_exceptions(${exe} "${tests}")
  target_link_libraries(${exe} PRIVATE ${name} ${ARG_TEST_DEPENDS}
    GTest::gtest GTest::gtest_main GTest::gmock)
  tessaro_fast_test_build(${exe})
  if(support_sources)
    target_link_libraries(${exe} PRIVATE ${name}_test_support)
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSARO_TEST_EXECUTABLES ${exe})
  # Listing at test time keeps the build from running every test binary.
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TESSARO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  tessaro_test_costs(${exe})
endfunction()

# The targets <target> links, directly or not, into <out>. An alias is taken by its own
# name and not followed: each platform folder is a name of the one run-time library.
function(_tessaro_link_closure target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(NOT TARGET "${current}" OR current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased "${current}" ALIASED_TARGET)
    if(aliased)
      continue()
    endif()
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${current} ${property})
      if(links)
        foreach(link IN LISTS links)
          string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
          list(APPEND pending "${link}")
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every test executable that reads the process list sees only its own processes.
# Called once all folders are added.
function(tessaro_tests_list_own_processes)
  get_property(executables GLOBAL PROPERTY TESSARO_TEST_EXECUTABLES)
  foreach(exe IN LISTS executables)
    if(exe STREQUAL "platform_win32_test")
      continue()
    endif()
    _tessaro_link_closure(${exe} closure)
    if("platform_win32" IN_LIST closure)
      target_link_libraries(${exe} PRIVATE platform_win32_test_main)
    endif()
  endforeach()
endfunction()
