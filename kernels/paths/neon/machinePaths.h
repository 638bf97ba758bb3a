// aarch64's path: NEON, which every aarch64 processor has.
#ifndef TARQUEN_KERNELS_PATHS_NEON_MACHINEPATHS_H
#define TARQUEN_KERNELS_PATHS_NEON_MACHINEPATHS_H

#define TARQUEN_FOR_EACH_PATH(body) body(neon, alwaysUsable)
namespace neon {}
namespace baseline = neon;

#endif
