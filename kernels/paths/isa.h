// The kernels are built once for each instruction-set path (dispatch/kernelPaths.h); everything
// they are made of lives in the namespace of its path, which the build names as TARQUEN_ISA (and
// defines TARQUEN_PATH_<PATH> beside it), so that no two paths share an inline function.
#ifndef TARQUEN_KERNELS_ISA_H
#define TARQUEN_KERNELS_ISA_H

#ifndef TARQUEN_ISA
#error "TARQUEN_ISA names the path a file is compiled for: the build defines it"
#endif

#endif
