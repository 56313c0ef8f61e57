# Test registration shared by every folder.
#
#   brenmoor_gtest(<target> SOURCES <files...> [LIBS <libs...>] [LABELS <labels...>] [TIMEOUT <s>])
#
# Every GoogleTest case becomes one CTest test (one process per case), labelled and bounded
# by a time-out. Labels: unit, host, pbx, acceptance, slow. Cases whose names contain
# "Concurrent" are the ones the tsan preset runs.
find_package(GTest REQUIRED)
include(GoogleTest)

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
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
endfunction()
