# Test registration shared by every folder.
#
#   brenmoor_gtest(<target> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [TIMEOUT <s>])
#
# Every GoogleTest case becomes one CTest test (one process per case), labelled and bounded
# by a time-out. Labels: unit, host, pbx, acceptance, slow. Cases whose names contain
# "Concurrent" are the ones the tsan preset runs.
find_package(GTest REQUIRED)
include(GoogleTest)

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

function(brenmoor_gtest target)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} brenmoor_test_main GTest::gtest GTest::gmock)
  # The ThreadSanitizer build runs only the concurrency cases: a program without one is not
  # built there (the target stays defined, so that folders can still set its properties).
  if(BRENMOOR_SANITIZE MATCHES "thread")
    _brenmoor_has_concurrent_case(has_concurrent ${T_SOURCES})
    if(NOT has_concurrent)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()
