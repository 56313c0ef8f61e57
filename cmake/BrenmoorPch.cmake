# Precompiled headers.
#
# Most of a library file's compile time went to parsing the standard headers (about 1.2 s of
# 1.5 s), and a test file spends another second on the test framework's. One precompiled
# header for the libraries and one for the test programs are each built once and reused by
# every target of their kind. GCC takes a precompiled header only into a compile with the same
# code-generation flags, hence two: libraries are position-independent code at the build
# type's optimisation, test programs position-independent executables with the test flags.
# -Winvalid-pch says so when a target's flags stop matching its header.
#
# Only standard and test-framework headers go in: they never change under us, and every file
# still includes what it uses, so the tree builds the same with BRENMOOR_PCH off.
option(BRENMOOR_PCH "Precompile the standard and test-framework headers" ON)

set(_brenmoor_pch_std_headers
  <algorithm> <array> <atomic> <chrono> <condition_variable> <cstdarg> <cstddef> <cstdint>
  <cstring> <deque> <functional> <list> <map> <memory> <mutex> <optional> <set>
  <shared_mutex> <string> <string_view> <thread> <unordered_map> <utility> <vector>)

# Every build-system target defined in <dir> and below.
function(_brenmoor_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _brenmoor_targets_below(${subdir} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Call once, after every folder has defined its targets.
function(brenmoor_precompile_headers)
  if(NOT BRENMOOR_PCH)
    return()
  endif()
  _brenmoor_targets_below(${CMAKE_SOURCE_DIR} targets)

  add_library(brenmoor_pch_lib STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp)
  target_precompile_headers(brenmoor_pch_lib PRIVATE ${_brenmoor_pch_std_headers})

  add_executable(brenmoor_pch_test ${CMAKE_SOURCE_DIR}/cmake/pch/test_main.cpp)
  target_link_libraries(brenmoor_pch_test PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(brenmoor_pch_test PRIVATE ${_brenmoor_pch_std_headers}
    <gtest/gtest.h> <gmock/gmock.h>)
  brenmoor_test_compile_options(brenmoor_pch_test)

  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(is_test ${target} BRENMOOR_TEST_PROGRAM)
    if(type MATCHES "^(STATIC|SHARED|MODULE)_LIBRARY$")
      set(owner brenmoor_pch_lib)
    elseif(type STREQUAL "EXECUTABLE" AND is_test)
      set(owner brenmoor_pch_test)
    else()
      continue()
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
    target_compile_options(${target} PRIVATE -Winvalid-pch)
  endforeach()
endfunction()
