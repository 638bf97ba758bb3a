# aarch64's one path, NEON, in the compiler's default for the target.
set(tarquenPathOptions_neon)
set(tarquenMachineSources)
# Where the path's own headers are found (pathLanes.h here, pathGroups.h and pathCrossover.h with
# the other paths of two doubles to a register).
set(tarquenPathFolders_neon ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/../pairs)
