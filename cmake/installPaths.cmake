# Installed libraries and programs find the stand-in host's libraries relative to themselves
# ($ORIGIN), so a prefix keeps working when it is moved. The build tree keeps absolute paths.
file(RELATIVE_PATH tarquenBinToLib
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(tarquenLibraryRpath "$ORIGIN")
set(tarquenProgramRpath "$ORIGIN/${tarquenBinToLib}")

# Where the package configuration and the pkg-config file go, under the prefix.
set(TARQUEN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarquen CACHE STRING
    "Folder under the prefix for tarquen's CMake package configuration")
set(TARQUEN_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tarquen)
