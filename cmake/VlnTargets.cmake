# Helpers shared by every CMakeLists of the tree.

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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# vln_tests_per_file(LIBS <targets...>)
# Every *Test.cpp of the calling folder becomes a test executable of its own.
# Files ending in _RealPciTest.cpp link the real PCI backend, all others the
# simulated one.
function(vln_tests_per_file)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(f ${files})
    get_filename_component(n ${f} NAME_WE)
    if(n MATCHES "_RealPciTest$")
      vln_test(${n} SOURCES ${f} LIBS ${ARG_LIBS})
    else()
      vln_test(${n} SOURCES ${f} LIBS ${ARG_LIBS} SIM_PCI)
    endif()
  endforeach()
endfunction()
