# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu; the tests run under Debian's
# qemu-aarch64 (qemu-user), which finds the target's C and C++ libraries in the cross sysroot.
#     cmake -S . -B build-aarch64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(tarquenTarget aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${tarquenTarget}-gcc)
set(CMAKE_CXX_COMPILER ${tarquenTarget}-g++)
set(tarquenCrossSysroot /usr/${tarquenTarget})

# Libraries and headers of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH ${tarquenCrossSysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${tarquenCrossSysroot})

# pkg-config looks for the target's packages only (none are there unless installed for it).
set(ENV{PKG_CONFIG_LIBDIR} ${tarquenCrossSysroot}/lib/pkgconfig)
