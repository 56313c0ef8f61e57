# What the module loader's tests load: a small library (module_probe.zor) and a host program
# that loads a library by name (module_load_host). Both go into the test program's folder, which
# is where a bare-name LoadLibrary from the test program looks.
if(NOT TARGET platform_module_test)
  return()
endif()

set(_module_testlib ${CMAKE_CURRENT_LIST_DIR}/testlib)

add_library(module_probe SHARED ${_module_testlib}/probe.cpp)
target_link_libraries(module_probe PRIVATE platform)
# The library calls LoadLibraryW for its tests: a sibling call would make the test program,
# not the library, the caller whose folder is searched.
target_compile_options(module_probe PRIVATE -fno-optimize-sibling-calls)
# Exactly the probe names are exported, so that the export listing can be compared whole.
target_link_options(module_probe PRIVATE -Wl,--version-script=${_module_testlib}/probe.map)
set_target_properties(module_probe PROPERTIES
  PREFIX "" SUFFIX ".zor"
  LINK_DEPENDS ${_module_testlib}/probe.map
  LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:platform_module_test>)

add_executable(module_load_host ${_module_testlib}/load_host.cpp)
target_link_libraries(module_load_host PRIVATE platform ${CMAKE_DL_LIBS})
set_target_properties(module_load_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:platform_module_test>)

add_dependencies(platform_module_test module_probe module_load_host)
target_compile_definitions(platform_module_test PRIVATE
  BRENMOOR_MODULE_PROBE="$<TARGET_FILE:module_probe>"
  BRENMOOR_MODULE_LOAD_HOST="$<TARGET_FILE:module_load_host>")
