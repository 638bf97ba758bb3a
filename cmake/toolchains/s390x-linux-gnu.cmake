# Cross build for s390x Linux with Debian's g++-s390x-linux-gnu; the tests run under Debian's
# qemu-s390x (qemu-user), which finds the target's C and C++ libraries in the cross sysroot.
#     cmake -S . -B build-s390x --toolchain cmake/toolchains/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(tarquenTarget s390x-linux-gnu)
set(CMAKE_C_COMPILER ${tarquenTarget}-gcc)
set(CMAKE_CXX_COMPILER ${tarquenTarget}-g++)
set(tarquenCrossSysroot /usr/${tarquenTarget})

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH ${tarquenCrossSysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L ${tarquenCrossSysroot})

# pkg-config looks for the target's packages only (none are there unless installed for it).
set(ENV{PKG_CONFIG_LIBDIR} ${tarquenCrossSysroot}/lib/pkgconfig)
