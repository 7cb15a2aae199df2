# Registers the layer check (cmake/check_layers.py) as a test. It checks every
# include of the tree and every link between the project's own targets, which
# the configuration lists here once all folders are added.

function(_layer_check_collect directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _layer_check_collect(${subdirectory} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tessaro_layer_check)
  _layer_check_collect(${PROJECT_SOURCE_DIR} targets)
  set(listing "")
  set(sources_listing "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
    set(links "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(more ${target} ${property})
      if(more)
        list(APPEND links ${more})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES links)
    string(REPLACE ";" "\t" links "${links}")
    string(APPEND listing "${target}\t${folder}\t${type}\t${links}\n")

    # Which target compiles which file of the tree (generated files are not checked).
    get_target_property(sources ${target} SOURCES)
    if(NOT sources)
      set(sources "")
    endif()
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} NORMALIZE)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} NORMALIZE in_tree)
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${source} NORMALIZE in_build)
      if(in_tree AND NOT in_build)
        file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
        string(APPEND sources_listing "${source}\t${target}\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/layer_targets.tsv "${listing}")
  file(WRITE ${PROJECT_BINARY_DIR}/layer_sources.tsv "${sources_listing}")

  add_test(NAME layer_check
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_layers.py
            --source ${PROJECT_SOURCE_DIR} --targets ${PROJECT_BINARY_DIR}/layer_targets.tsv
            --sources ${PROJECT_BINARY_DIR}/layer_sources.tsv
            --readme tessaro/README.md --readme kessaro_adapter/README.md)
  add_test(NAME layer_check_test
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/check_layers_test.py)
endfunction()
