# What `cmake --install` puts in place below the prefix:
#   bin/                          LTraceGrab, LSignalWatch, pavoServer
#   include/Kv5DeviceLayer/       the public headers
#   lib/                          libKv5DeviceLayer.a, libKv5DeviceLayerLinux.a
#   lib/cmake/Kv5DeviceLayer/     the package: find_package(Kv5DeviceLayer [1.5]) gives
#                                 the target Kv5DeviceLayer::Kv5DeviceLayer
#   lib/pkgconfig/Kv5DeviceLayer.pc  the flags of a build without CMake:
#                                 cc prog.c $(pkg-config --cflags --libs Kv5DeviceLayer)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VLN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kv5DeviceLayer)
set(VLN_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# The device layer's version, as the trace dump tool's banner gives it.
set(VLN_PACKAGE_VERSION 1.5.0.129)

# The archives are C++: a consumer that links with the C compiler alone needs
# the C++ runtime libraries that the C compiler does not link by itself
# (libstdc++ and libm with g++). The installed target names them.
set(VLN_CXX_RUNTIME ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
  list(REMOVE_ITEM VLN_CXX_RUNTIME ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
endif()
list(REMOVE_DUPLICATES VLN_CXX_RUNTIME)
foreach(lib ${VLN_CXX_RUNTIME})
  target_link_libraries(Kv5DeviceLayer PUBLIC $<INSTALL_INTERFACE:${lib}>)
  string(APPEND VLN_PKGCONFIG_CXX_RUNTIME " -l${lib}")
endforeach()

install(TARGETS LTraceGrab LSignalWatch pavoServer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

file(GLOB vln_public_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ExternalDeviceLayer/PublicIncludes/*.h)
install(FILES ${vln_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Kv5DeviceLayer)

install(TARGETS Kv5DeviceLayer Kv5DeviceLayerLinux EXPORT Kv5DeviceLayerTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT Kv5DeviceLayerTargets NAMESPACE Kv5DeviceLayer:: DESTINATION ${VLN_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Kv5DeviceLayerConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/Kv5DeviceLayerConfig.cmake INSTALL_DESTINATION ${VLN_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/Kv5DeviceLayerConfigVersion.cmake
  VERSION ${VLN_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Kv5DeviceLayerConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/Kv5DeviceLayerConfigVersion.cmake DESTINATION ${VLN_PACKAGE_DIR})

# The pkg-config file finds the prefix from its own place, so the tree can be
# installed anywhere (cmake --install --prefix).
file(RELATIVE_PATH VLN_PKGCONFIG_TO_PREFIX /${VLN_PKGCONFIG_DIR} /)
string(REGEX REPLACE "/$" "" VLN_PKGCONFIG_TO_PREFIX "${VLN_PKGCONFIG_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/Kv5DeviceLayer.pc.in ${CMAKE_CURRENT_BINARY_DIR}/Kv5DeviceLayer.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Kv5DeviceLayer.pc DESTINATION ${VLN_PKGCONFIG_DIR})
