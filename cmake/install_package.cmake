# Install rules of the library: ririzoz5.so, include/mfnr.h, the bundled tuning
# under share/mfnr/, the CMake package ririzoz5 (imported target
# ririzoz5::ririzoz5) and the pkg-config file ririzoz5.pc.
include(CMakePackageConfigHelpers)

set(MFNR_PACKAGE_VERSION 5.2.0.6)
set(MFNR_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ririzoz5)
set(MFNR_TUNING_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/mfnr)

install(TARGETS ririzoz5 EXPORT ririzoz5-targets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/include/mfnr.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/data/tuning/mfnr_tuning.xml DESTINATION ${MFNR_TUNING_INSTALL_DIR})

install(EXPORT ririzoz5-targets NAMESPACE ririzoz5:: DESTINATION ${MFNR_CMAKE_PACKAGE_DIR})
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ririzoz5-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ririzoz5-config.cmake
  INSTALL_DESTINATION ${MFNR_CMAKE_PACKAGE_DIR}
  PATH_VARS MFNR_TUNING_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ririzoz5-config-version.cmake
  VERSION ${MFNR_PACKAGE_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ririzoz5-config.cmake ${CMAKE_CURRENT_BINARY_DIR}/ririzoz5-config-version.cmake
  DESTINATION ${MFNR_CMAKE_PACKAGE_DIR})

# The .pc file finds the prefix from its own place, so an installed tree can be
# moved (and cmake --install --prefix DIR needs no reconfigure).
file(RELATIVE_PATH MFNR_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" MFNR_PC_TO_PREFIX "${MFNR_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/ririzoz5.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ririzoz5.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ririzoz5.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
