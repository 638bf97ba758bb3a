# x86-64's paths: sse2 with the compiler's default for the target (x86-64's baseline), avx with
# AVX and never FMA, whose fused multiply-add rounds once, not twice. avxUsable.cpp asks the
# processor, in the baseline's instructions.
set(tarquenPathOptions_sse2)
set(tarquenPathOptions_avx -mavx -mno-fma)
set(tarquenMachineSources ${CMAKE_CURRENT_LIST_DIR}/avxUsable.cpp)
# Where each path's own headers are found (pathLanes.h, pathGroups.h, pathCrossover.h): its
# folder, and for sse2 those of the paths with two doubles to a register (its own crossover
# table, pathCrossover.h, found first).
set(tarquenPathFolders_sse2 ${CMAKE_CURRENT_LIST_DIR}/sse2 ${CMAKE_CURRENT_LIST_DIR}/../pairs)
set(tarquenPathFolders_avx ${CMAKE_CURRENT_LIST_DIR}/avx)
