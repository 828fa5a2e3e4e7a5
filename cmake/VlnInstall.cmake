# What `cmake --install` puts in place below the prefix:
#   bin/                          LTraceGrab, LSignalWatch, pavoServer
#   include/Kv5DeviceLayer/       the public headers
#   lib/                          libKv5DeviceLayer.a, libKv5DeviceLayerLinux.a
#   lib/cmake/Kv5DeviceLayer/     the package: find_package(Kv5DeviceLayer) gives
#                                 the target Kv5DeviceLayer::Kv5DeviceLayer
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VLN_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Kv5DeviceLayer)

install(TARGETS LTraceGrab LSignalWatch pavoServer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

file(GLOB vln_public_headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ExternalDeviceLayer/PublicIncludes/*.h)
install(FILES ${vln_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/Kv5DeviceLayer)

install(TARGETS Kv5DeviceLayer Kv5DeviceLayerLinux EXPORT Kv5DeviceLayerTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT Kv5DeviceLayerTargets NAMESPACE Kv5DeviceLayer:: DESTINATION ${VLN_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/Kv5DeviceLayerConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/Kv5DeviceLayerConfig.cmake INSTALL_DESTINATION ${VLN_PACKAGE_DIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/Kv5DeviceLayerConfig.cmake DESTINATION ${VLN_PACKAGE_DIR})
