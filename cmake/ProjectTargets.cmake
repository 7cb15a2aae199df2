# One library per subsystem folder, its tests beside it in one executable.
#
#   tessaro_folder_library(<name> [SHARED] [DEPENDS <public targets>]
#                          [PRIVATE_DEPENDS <targets>] [TEST_DEPENDS <targets>])
#
# The library is made of the folder's *.cpp files; its tests are the folder's
# *_test.cpp files, linked with GoogleTest into <name>_test and registered with CTest.
# Files in a folder named test_support/ below it go into <name>_test_support, a
# library other folders' tests may link.
# Platform libraries that hold process-wide state (last error, handles, window
# queues, the registry) are SHARED so that the program and its plug-ins see one copy.
#
# Headers are included from the repository root ("platform/text/format.h").

function(tessaro_folder_library name)
  cmake_parse_arguments(ARG "SHARED" "" "DEPENDS;PRIVATE_DEPENDS;TEST_DEPENDS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources ${all_sources})
  set(tests ${all_sources})
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")

  if(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})

  file(GLOB support_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_support/*.cpp)
  if(support_sources)
    add_library(${name}_test_support STATIC ${support_sources})
    target_link_libraries(${name}_test_support PUBLIC ${name} ${ARG_TEST_DEPENDS})
  endif()

  if(NOT tests)
    return()
  endif()
  set(exe ${name}_test)
  add_executable(${exe} ${tests})
  target_link_libraries(${exe} PRIVATE ${name} ${ARG_TEST_DEPENDS}
    GTest::gtest GTest::gtest_main GTest::gmock)
  if(support_sources)
    target_link_libraries(${exe} PRIVATE ${name}_test_support)
  endif()
  # Listing at test time keeps the build from running every test binary.
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TESSARO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
