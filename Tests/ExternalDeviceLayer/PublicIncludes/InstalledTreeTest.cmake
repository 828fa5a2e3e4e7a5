# cmake -DBUILD_DIR=... -DWORK_DIR=... -DCONSUMER_DIR=... -DC_CONSUMER_DIR=... -DSOURCE_DIR=...
#       -DGENERATOR=... -DC_COMPILER=... -DCXX_COMPILER=... -DLINK_FLAGS=... -P InstalledTreeTest.cmake
# Installs the build into WORK_DIR/prefix, checks what went where, and builds
# against it: the C++ consumer project, the C consumer project (LANGUAGES C
# alone, find_package with a version), and the same C program with the plain
# C compiler and the installed pkg-config file. WORK_DIR is removed when
# everything passed.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${out}\nFAILED (${status}): ${ARGN}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# The programs, the libraries, the package, and the public headers only.
foreach(f bin/LTraceGrab bin/LSignalWatch bin/pavoServer lib/libKv5DeviceLayer.a lib/libKv5DeviceLayerLinux.a
    lib/cmake/Kv5DeviceLayer/Kv5DeviceLayerConfig.cmake lib/cmake/Kv5DeviceLayer/Kv5DeviceLayerTargets.cmake
    lib/cmake/Kv5DeviceLayer/Kv5DeviceLayerConfigVersion.cmake lib/pkgconfig/Kv5DeviceLayer.pc)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "FAILED: ${f} not installed")
  endif()
endforeach()
file(GLOB public RELATIVE ${SOURCE_DIR}/ExternalDeviceLayer/PublicIncludes
  ${SOURCE_DIR}/ExternalDeviceLayer/PublicIncludes/*)
file(GLOB installed RELATIVE ${prefix}/include/Kv5DeviceLayer ${prefix}/include/Kv5DeviceLayer/*)
file(GLOB_RECURSE everything_under_include RELATIVE ${prefix}/include ${prefix}/include/*)
list(TRANSFORM installed PREPEND Kv5DeviceLayer/ OUTPUT_VARIABLE installed_paths)
if(NOT public OR NOT "${public}" STREQUAL "${installed}" OR NOT "${everything_under_include}" STREQUAL "${installed_paths}")
  message(FATAL_ERROR "FAILED: include/ holds ${everything_under_include}, expected the public headers ${public}")
endif()

# The capture example builds with the installed tree alone: a copy of its
# file, no include folder of the source tree.
file(COPY ${SOURCE_DIR}/ExternalDeviceLayer/Examples/CaptureFrames/CaptureFrames.cpp DESTINATION ${WORK_DIR}/example)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS} -DVLN_SOURCE_DIR=${SOURCE_DIR}
  -DCAPTURE_FRAMES_SOURCE=${WORK_DIR}/example/CaptureFrames.cpp)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

run(${CMAKE_COMMAND} -S ${C_CONSUMER_DIR} -B ${WORK_DIR}/build-c -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build-c)

# A build without CMake: cc prog.c $(pkg-config --cflags --libs Kv5DeviceLayer).
find_program(PKG_CONFIG pkg-config REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs Kv5DeviceLayer RESULT_VARIABLE status
  OUTPUT_VARIABLE flags ERROR_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${flags}\nFAILED: pkg-config --cflags --libs Kv5DeviceLayer")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(link_flags UNIX_COMMAND "${LINK_FLAGS}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -Werror ${C_CONSUMER_DIR}/ListBoards.c ${flags} ${link_flags}
  -o ${WORK_DIR}/ListBoards-pkg-config)
file(REMOVE_RECURSE ${WORK_DIR})
