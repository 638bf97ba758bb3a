# Any other machine's one path, plain C++ in the compiler's default for the target.
set(tarquenPathOptions_portable)
set(tarquenMachineSources)
# Where the path's own headers are found (pathLanes.h here, pathGroups.h and pathCrossover.h with
# the other paths of two doubles to a register).
set(tarquenPathFolders_portable ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../pairs)
