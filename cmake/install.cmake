# cmake --install: the module, the C library (shared and static), the stand-in host's libraries,
# kelhost, the headers a host program, a module or a user of the C library (or of its C++ face)
# includes, a CMake package (find_package(tarquen)) and the pkg-config files tarquen and
# tarquen-filter.
include(CMakePackageConfigHelpers)

set(TARQUEN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarquen CACHE STRING
    "Folder under the prefix for tarquen's CMake package configuration")

set(tarquenTargets tarquen_module tarquen_filter tarquen_filter_static tarquen_kr tarquen_kel)
if(TARGET tarquen_kelhost)
    list(APPEND tarquenTargets tarquen_kelhost)
endif()
install(TARGETS ${tarquenTargets} EXPORT tarquenTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The headers as the build lays them out for tarquen::kr: include/tarquen/.
install(DIRECTORY ${PROJECT_BINARY_DIR}/include/tarquen DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/filter/include/tarquen/filter.h
    ${PROJECT_SOURCE_DIR}/filter/include/tarquen/filter.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarquen)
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

# The .pc files find their prefix from their own folder, so they too survive a moved prefix.
file(RELATIVE_PATH tarquenPcToPrefix
    ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" tarquenPcToPrefix "${tarquenPcToPrefix}")
foreach(pcName tarquen tarquen-filter)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/${pcName}.pc.in ${PROJECT_BINARY_DIR}/cmake/${pcName}.pc
        @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/cmake/${pcName}.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
