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

# vln_test(<name> SOURCES <files...> [LIBS <targets...>] [SIM_PCI])
# A GoogleTest executable registered with CTest. SIM_PCI links the simulated
# PCI/physical-memory backend in place of the real one.
function(vln_test name)
  cmake_parse_arguments(ARG "SIM_PCI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(ARG_SIM_PCI)
    set_target_properties(${name} PROPERTIES VLN_PCI_BACKEND sim)
  endif()
  # The tests of the thread-test executables (VLN_THREAD_TESTS, Tests/CMakeLists.txt)
  # carry the label "threads" (ctest -L threads), which scripts/tsan.sh runs.
  if(name IN_LIST VLN_THREAD_TESTS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS threads)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# vln_tests_per_file(LIBS <targets...> [RECURSE])
# Every *Test.cpp of the calling folder (and, with RECURSE, of its group
# folders) becomes a test executable of its own; the folders' headers (shared
# fixtures) are on every such test's include path.
# Files ending in _RealPciTest.cpp link the real PCI backend, all others the
# simulated one.
function(vln_tests_per_file)
  cmake_parse_arguments(ARG "RECURSE" "" "LIBS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    vln_header_dirs(fixture_dirs ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
    set(fixture_dirs)
  endif()
  foreach(f ${files})
    get_filename_component(n ${f} NAME_WE)
    if(n MATCHES "_RealPciTest$")
      vln_test(${n} SOURCES ${f} LIBS ${ARG_LIBS})
    else()
      vln_test(${n} SOURCES ${f} LIBS ${ARG_LIBS} SIM_PCI)
    endif()
    if(fixture_dirs)
      target_include_directories(${n} PRIVATE ${fixture_dirs})
    endif()
  endforeach()
endfunction()
