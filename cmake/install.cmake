# cmake --install: the module, the stand-in host's libraries, kelhost, the headers a host program
# or a module includes, a CMake package (find_package(tarquen)) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(TARQUEN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarquen CACHE STRING
    "Folder under the prefix for tarquen's CMake package configuration")

set(tarquenTargets tarquen_module tarquen_kr tarquen_kel)
if(TARGET tarquen_kelhost)
    list(APPEND tarquenTargets tarquen_kelhost)
endif()
install(TARGETS ${tarquenTargets} EXPORT tarquenTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The headers as the build lays them out for tarquen::kr: include/tarquen/.
install(DIRECTORY ${PROJECT_BINARY_DIR}/include/tarquen DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/signal.txt ${PROJECT_SOURCE_DIR}/examples/sections.txt
    DESTINATION ${CMAKE_INSTALL_DATADIR}/tarquen/examples)

install(EXPORT tarquenTargets NAMESPACE tarquen:: FILE tarquenTargets.cmake
    DESTINATION ${TARQUEN_INSTALL_CMAKEDIR})
set(tarquenModuleFile
    ${CMAKE_SHARED_LIBRARY_PREFIX}tarquen${CMAKE_SHARED_LIBRARY_SUFFIX})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tarquenConfig.cmake.in
    ${PROJECT_BINARY_DIR}/cmake/tarquenConfig.cmake
    INSTALL_DESTINATION ${TARQUEN_INSTALL_CMAKEDIR}
    PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/tarquenConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/cmake/tarquenConfig.cmake
    ${PROJECT_BINARY_DIR}/cmake/tarquenConfigVersion.cmake
    DESTINATION ${TARQUEN_INSTALL_CMAKEDIR})

# The .pc file finds its prefix from its own folder, so it too survives a moved prefix.
file(RELATIVE_PATH tarquenPcToPrefix
    ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" tarquenPcToPrefix "${tarquenPcToPrefix}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tarquen.pc.in ${PROJECT_BINARY_DIR}/cmake/tarquen.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/tarquen.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
