# Test registration shared by every folder.
#
#   brenmoor_gtest(<target> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [TIMEOUT <s>]
#                  [NETNS])
#
# NETNS: the program binds fixed ports or joins multicast groups, so it runs, all its cases in
# one process, inside a private network namespace of its own (scripts/netns-run); it fails when
# the namespace cannot be made, never skips.
#
# Labels: unit, host, pbx, acceptance, slow. Cases whose names contain "Concurrent" are the ones
# the tsan preset runs.
#
# A unit program runs as one CTest test, all its cases in one process (starting a process per
# case cost more than most cases do). Host, test-PBX and acceptance programs, and the unit
# programs named in BRENMOOR_PER_CASE_PROGRAMS, run one process per case: their cases need a
# fresh process (process-wide singletons, a loaded library that stays loaded, signal handlers)
# or are excluded from a preset by case name. The ThreadSanitizer build runs one process per
# case everywhere, so that its name filter picks the concurrency cases.
#
# The target brenmoor_tests builds every program a build tree runs (and what they need): the
# tsan preset builds only that.
find_package(GTest REQUIRED)
include(GoogleTest)

if(NOT TARGET brenmoor_tests)
  add_custom_target(brenmoor_tests)
endif()

# Unit programs whose cases must run one process per case, and why (each was run whole to
# find out).
set(BRENMOOR_PER_CASE_PROGRAMS
  # crash dumps through gdb (the asan preset leaves them out by case name)
  endpoints_crash_handler_test
  # cases count the process's debugger output and trace lines of the location a case loads
  tapi32_location_test
  tspi_dialing_test
  CACHE INTERNAL "")

# Sets <out> to TRUE when one of the sources names a "Concurrent" case.
function(_brenmoor_has_concurrent_case out)
  set(found FALSE)
  foreach(source IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    file(STRINGS ${source} hits REGEX "Concurrent")
    if(hits)
      set(found TRUE)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The test code itself needs no optimisation: at -O0 with line tables only, a test file
# (mostly test-framework templates) compiles in half the time. Nor does it need the
# undefined-behaviour checks: instrumenting the framework's expansions took 40 % of a test
# file's compile in the sanitizer build. The code under test keeps the build type's flags and
# every sanitizer; the tests keep AddressSanitizer.
function(brenmoor_test_compile_options target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${target} PRIVATE -O0 -g1)
  endif()
  if(BRENMOOR_SANITIZE MATCHES "undefined")
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
endfunction()

# The test-PBX programs are built unless this is off. scripts/test turns it off for the
# default build, whose test run leaves the `pbx` label out (the ASan build runs those).
option(BRENMOOR_PBX_TESTS "Build the test programs labelled pbx" ON)

# Gives every case gtest_discover_tests finds in <target> the labels. The discovery flattens a
# list passed through its PROPERTIES (only the first label survived, the next one became a
# property name), so a directory test-include file that runs after the discovered cases are
# added sets the whole list on them.
function(_brenmoor_label_discovered_tests target labels)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
  file(WRITE ${file}
    "if(DEFINED ${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES LABELS \"${labels}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

# One test that runs the whole program inside a network namespace of its own.
function(_brenmoor_netns_test target labels)
  add_test(NAME ${target} COMMAND ${PROJECT_SOURCE_DIR}/scripts/netns-run $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES LABELS "${labels}" TIMEOUT 600)
endfunction()

function(brenmoor_gtest target)
  cmake_parse_arguments(T "NETNS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} brenmoor_test_main GTest::gtest GTest::gmock)
  set_target_properties(${target} PROPERTIES BRENMOOR_TEST_PROGRAM ON)
  brenmoor_test_compile_options(${target})
  if("pbx" IN_LIST T_LABELS AND NOT BRENMOOR_PBX_TESTS)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(BRENMOOR_SANITIZE MATCHES "thread")
    # The ThreadSanitizer build runs only the concurrency cases: a program without one is not
    # built there (the target stays defined, so that folders can still set its properties).
    _brenmoor_has_concurrent_case(has_concurrent ${T_SOURCES})
    if(NOT has_concurrent)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
  endif()
  add_dependencies(brenmoor_tests ${target})
  if(T_NETNS)
    _brenmoor_netns_test(${target} "${T_LABELS}")
    return()
  endif()
  if(NOT BRENMOOR_SANITIZE MATCHES "thread" AND "unit" IN_LIST T_LABELS
     AND NOT target IN_LIST BRENMOOR_PER_CASE_PROGRAMS)
    add_test(NAME ${target} COMMAND ${target})
    # Bounded as a whole: its cases together within 600 s. It computes rather than waits, so it
    # takes two of ctest's slots (scripts/test runs twice as many tests as there are cores,
    # for the cases that mostly wait on a peer).
    set_tests_properties(${target} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600 PROCESSORS 2)
    return()
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  _brenmoor_label_discovered_tests(${target} "${T_LABELS}")
endfunction()
