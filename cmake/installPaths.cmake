# Installed libraries and programs find the stand-in host's libraries relative to themselves
# ($ORIGIN), so a prefix keeps working when it is moved. The build tree keeps absolute paths.
file(RELATIVE_PATH tarquenBinToLib
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(tarquenLibraryRpath "$ORIGIN")
set(tarquenProgramRpath "$ORIGIN/${tarquenBinToLib}")
