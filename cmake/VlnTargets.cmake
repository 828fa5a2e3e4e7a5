# Helpers shared by every CMakeLists of the tree.

# vln_header_dirs(<var> <root>)
# Every folder under <root> that holds a header, <root> itself included. Libraries
# grouped into folders put each group's folder on the include path, so includes
# stay bare ("XDevFpga.h") whatever group a header lives in.
function(vln_header_dirs var root)
  file(GLOB_RECURSE hdrs CONFIGURE_DEPENDS ${root}/*.h)
  set(dirs ${root})
  foreach(h ${hdrs})
    get_filename_component(d ${h} DIRECTORY)
    list(APPEND dirs ${d})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set(${var} ${dirs} PARENT_SCOPE)
endfunction()

# vln_library(<name> DIR <folder> [LIBS <targets...>] [INCLUDES <dirs...>])
# One static library per source folder; every .cpp below the folder is part of it.
function(vln_library name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;INCLUDES" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    # Header-only so far.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${ARG_INCLUDES})
  if(ARG_LIBS)
    target_link_libraries(${name} ${scope} ${ARG_LIBS})
  endif()
endfunction()

# The PCI, physical-memory and timer functions are linked by the final program:
# the real ones over libpci and "/dev/mem" by default, the simulated ones of
# Tests/Sim for an executable whose VLN_PCI_BACKEND property is "sim".
set(VLN_PCI_IMPL "$<IF:$<STREQUAL:$<TARGET_PROPERTY:VLN_PCI_BACKEND>,sim>,SimVlnVxd,VlnVxdLinux>")
# The same choice for the allocation of a board's hardware access: the real one
# over the PCI function's resources, or the simulated boards' of Tests/Sim.
set(VLN_HWACCESS_ALLOC_IMPL
  "$<IF:$<STREQUAL:$<TARGET_PROPERTY:VLN_PCI_BACKEND>,sim>,SimHwAccessAlloc,XHwAccessAlloc>")

# Test executables are built as unity builds (CMAKE_UNITY_BUILD, batches of
# VLN_TEST_UNITY_BATCH files) with a precompiled header of GoogleTest and
# GoogleMock: a test file spends most of its compile time in those headers and
# in the templates its assertions instantiate, which a batch shares. A file's
# local names are its own (a test file's helpers sit in a namespace named after
# the file), so any batch size builds, 0 (one batch per target) included.
set(VLN_TEST_UNITY_BATCH 6 CACHE STRING "Test files compiled together in one unity batch")

# vln_test(<name> SOURCES <files...> [LIBS <targets...>] [SIM_PCI])
# A GoogleTest executable of one or more test files, registered with CTest
# (one CTest case per test). SIM_PCI links the simulated PCI/physical-memory
# backend in place of the real one.
# An executable that holds a thread-test file (VLN_THREAD_TESTS,
# Tests/CMakeLists.txt) gets the ctest label "threads" on its tests and is built
# by the target VlnThreadTests (scripts/tsan.sh).
function(vln_test name)
  cmake_parse_arguments(ARG "SIM_PCI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(ARG_SIM_PCI)
    set_target_properties(${name} PROPERTIES VLN_PCI_BACKEND sim)
  endif()
  vln_test_register(${name} "${ARG_SOURCES}")
endfunction()

# vln_test_register(<executable> <sources>): the build settings and the CTest
# registration every test executable shares (vln_test and the server's tests).
function(vln_test_register name sources)
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${VLN_TEST_UNITY_BATCH})
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  set(threads FALSE)
  foreach(f ${sources})
    get_filename_component(n ${f} NAME_WE)
    if(n IN_LIST VLN_THREAD_TESTS)
      set(threads TRUE)
    endif()
  endforeach()
  if(threads)
    set_property(GLOBAL APPEND PROPERTY VLN_THREAD_TEST_TARGETS ${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS threads)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# vln_tests_per_file(LIBS <targets...>)
# Every *Test.cpp of the calling folder becomes a test executable of its own
# (for tests that wrap the library's symbols at link time, which must not
# reach other tests).
function(vln_tests_per_file)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(f ${files})
    get_filename_component(n ${f} NAME_WE)
    vln_test(${n} SOURCES ${f} LIBS ${ARG_LIBS} SIM_PCI)
  endforeach()
endfunction()

# vln_test_folder(<name> LIBS <targets...> [RECURSE] [INCLUDES <dirs...>])
# The *Test.cpp files of the calling folder become one test executable <name>Tests;
# with RECURSE, each group folder below it becomes one more, <name><group>Tests
# (files directly in the folder stay in <name>Tests). The folders' headers
# (shared fixtures) and INCLUDES are on every such executable's include path.
# Files ending in _RealPciTest.cpp make <name>RealPciTests (or <name><group>RealPciTests),
# linked with the real PCI backend; all others link the simulated one.
function(vln_test_folder name)
  cmake_parse_arguments(ARG "RECURSE" "" "LIBS;INCLUDES" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    vln_header_dirs(fixture_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    set(fixture_dirs)
  endif()
  set(groups)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${f})
    set(group Root)
    if(rel MATCHES "^([^/]+)/")
      set(group ${CMAKE_MATCH_1})
    endif()
    if(f MATCHES "_RealPciTest\\.cpp$")
      string(APPEND group RealPci)
    endif()
    list(APPEND groups ${group})
    list(APPEND files_${group} ${f})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group ${groups})
    string(REGEX REPLACE "^Root" "" suffix ${group})
    set(exe ${name}${suffix}Tests)
    if(group MATCHES "RealPci$")
      vln_test(${exe} SOURCES ${files_${group}} LIBS ${ARG_LIBS})
    else()
      vln_test(${exe} SOURCES ${files_${group}} LIBS ${ARG_LIBS} SIM_PCI)
    endif()
    if(fixture_dirs OR ARG_INCLUDES)
      target_include_directories(${exe} PRIVATE ${fixture_dirs} ${ARG_INCLUDES})
    endif()
  endforeach()
endfunction()
