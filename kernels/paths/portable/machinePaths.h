// Any other machine's path: plain C++, two doubles for a register.
#ifndef TARQUEN_KERNELS_PATHS_PORTABLE_MACHINEPATHS_H
#define TARQUEN_KERNELS_PATHS_PORTABLE_MACHINEPATHS_H

#define TARQUEN_FOR_EACH_PATH(body) body(portable, alwaysUsable)
namespace portable {}
namespace baseline = portable;

#endif
