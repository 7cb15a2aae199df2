# The allocator of the project's executables.
#
# The walks and the backup's unchanged rerun make and free a few small blocks for every
# file (list nodes, items, ids, names, queue-tree nodes) and free them one by one at the
# end: glibc's malloc and free are a large share of their instructions. Measured on the
# benchmarks in bench/ against glibc's, jemalloc's and tcmalloc_minimal's, Debian's mimalloc
# serves them best: the fewest instructions a file on every walk (folder-tree source -47 %,
# host walk -20 %, crawl and queue -14 %, crawl thread and manager -9 % against glibc), the
# least peak memory (jemalloc's was four times glibc's on the tree source), the backup and
# the deposit no slower, uploads no slower.
#
# It is linked into every executable the build makes: the program, the crawler daemon, the
# helper programs, the benchmarks (they stand for the programs that host the code) and the
# test executables (so the suite runs on the allocator that ships). Never into a shared
# library: a library loaded into another program must not replace that program's
# allocator. Linked as a shared library ahead of the C library, it is the first definition
# of malloc, free and operator new in the process's global scope, so the libraries the
# program loads (ours, the C and C++ run times, the plug-in opened with dlopen) allocate
# and free through it as well, and a block made in one is freed in another by the same
# allocator.
#
# Sanitizer builds keep the C library's: AddressSanitizer brings its own allocator.

set(TESSARO_ALLOCATOR mimalloc CACHE STRING
  "Allocator linked into the project's executables: mimalloc, or system for the C library's own")
set_property(CACHE TESSARO_ALLOCATOR PROPERTY STRINGS mimalloc system)

if(TESSARO_SANITIZE)
  set(TESSARO_EXECUTABLE_ALLOCATOR system)
else()
  set(TESSARO_EXECUTABLE_ALLOCATOR ${TESSARO_ALLOCATOR})
endif()
if(NOT TESSARO_EXECUTABLE_ALLOCATOR MATCHES "^(mimalloc|system)$")
  message(FATAL_ERROR "TESSARO_ALLOCATOR: ${TESSARO_ALLOCATOR} is neither mimalloc nor system")
endif()
if(NOT TESSARO_EXECUTABLE_ALLOCATOR STREQUAL "system")
  find_library(TESSARO_ALLOCATOR_LIBRARY NAMES ${TESSARO_EXECUTABLE_ALLOCATOR} REQUIRED)
endif()

# Links the allocator into every executable of the build. Called once all folders are added.
function(tessaro_link_allocator)
  if(TESSARO_EXECUTABLE_ALLOCATOR STREQUAL "system")
    return()
  endif()
  # Every target of the build, as the layer check lists them.
  _layer_check_collect(${PROJECT_SOURCE_DIR} targets)
  foreach(exe IN LISTS targets)
    get_target_property(type ${exe} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    # Needed even where the linker drops libraries nothing seems to use: the program's
    # own calls may all go through its libraries.
    target_link_libraries(${exe} PRIVATE
      "-Wl,--push-state,--no-as-needed" ${TESSARO_ALLOCATOR_LIBRARY} "-Wl,--pop-state")
  endforeach()
endfunction()
