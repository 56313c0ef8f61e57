# Helpers for the folders that follow the common layout: include/, src/*.cpp, tests/*_test.cpp.

# brenmoor_static_library(<target> [LIBS <libs...>])
# A static library from src/*.cpp with include/ as its public include folder. A folder
# without sources yet gives an interface library, so the tree configures while it grows.
function(brenmoor_static_library target)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} PUBLIC ${L_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE ${L_LIBS})
  endif()
endfunction()

# brenmoor_folder_tests(<prefix> LIBS <libs...> [LABELS <labels...>] [PATTERN <glob>]
#                       [EXCLUDE <regex>] [TIMEOUT <s>] [DIR <folder>] [NETNS])
# One test program per tests/<name>_test.cpp (or per file matching PATTERN, less those
# matching EXCLUDE), named <prefix>_<name>. DIR names the folder that holds tests/ when it is
# not the current one. NETNS runs each program in a network namespace (see brenmoor_gtest).
function(brenmoor_folder_tests prefix)
  cmake_parse_arguments(F "NETNS" "PATTERN;EXCLUDE;TIMEOUT;DIR" "LIBS;LABELS" ${ARGN})
  if(NOT F_PATTERN)
    set(F_PATTERN "*_test.cpp")
  endif()
  if(NOT F_DIR)
    set(F_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${F_DIR}/tests/${F_PATTERN})
  if(F_EXCLUDE)
    list(FILTER tests EXCLUDE REGEX "${F_EXCLUDE}")
  endif()
  foreach(test IN LISTS tests)
    get_filename_component(name ${test} NAME_WE)
    set(extra)
    if(F_TIMEOUT)
      set(extra TIMEOUT ${F_TIMEOUT})
    endif()
    if(F_NETNS)
      list(APPEND extra NETNS)
    endif()
    brenmoor_gtest(${prefix}_${name} SOURCES ${test} LIBS ${F_LIBS} LABELS ${F_LABELS} ${extra})
  endforeach()
endfunction()
