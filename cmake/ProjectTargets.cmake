# One library per subsystem folder, its tests beside it in one executable.
#
#   tessaro_library(<name> [SHARED] SOURCES <files> [DEPENDS <public targets>]
#                   [PRIVATE_DEPENDS <targets>])
#   tessaro_tests(<library> SOURCES <files> [DEPENDS <targets>])
#
# Headers are included from the repository root ("platform/text/format.h").

function(tessaro_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()

function(tessaro_tests library)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(exe ${library}_test)
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE ${library} ${ARG_DEPENDS} GTest::gtest GTest::gtest_main GTest::gmock)
  # Listing at test time keeps the build from running every test binary.
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TESSARO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
