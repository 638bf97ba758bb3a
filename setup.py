"""pip install of the checkout. Besides the Python packages, it builds the module, the stand-in
host's libraries and the C library with CMake and puts them into tarquen/_lib, beside
kelhost/_built.py and tarquen/_built.py that find them there: the installed package needs
nothing else. pip install -e builds them the same way and leaves them in the build folder,
writing python/kelhost/_built.py and python/tarquen/_built.py in the checkout to name them.

The build's own files go to build-pip/ (TARQUEN_PIP_BUILD_DIR sets another folder), where
CMake builds again only what changed."""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

here = os.path.dirname(os.path.abspath(__file__))
work = os.path.abspath(os.environ.get("TARQUEN_PIP_BUILD_DIR", os.path.join(here, "build-pip")))

# The version is the one the top-level CMakeLists.txt declares.
with open(os.path.join(here, "CMakeLists.txt")) as cmake:
    version = re.search(r"project\(tarquen VERSION ([0-9.]+)", cmake.read()).group(1)


def forgetOtherCheckout(cmake_build):
    """Removes a CMake build folder made for another checkout or in another place (the checkout
    or the build folder moved or copied since), which CMake would refuse to configure again."""
    try:
        with open(os.path.join(cmake_build, "CMakeCache.txt")) as cache:
            entries = dict(re.findall(r"^(CMAKE_HOME_DIRECTORY|CMAKE_CACHEFILE_DIR):INTERNAL=(.*)$",
                                      cache.read(), re.MULTILINE))
    except FileNotFoundError:
        return
    same = os.path.realpath
    if (same(entries.get("CMAKE_HOME_DIRECTORY", "")) != same(here) or
            same(entries.get("CMAKE_CACHEFILE_DIR", "")) != same(cmake_build)):
        shutil.rmtree(cmake_build)


class BuildWithLibraries(build_py):
    """build_py, then the four libraries built and copied into the package, and the compiled
    face where the build made it."""

    def run(self):
        super().run()
        cmake_build = os.path.join(work, "cmake")
        forgetOtherCheckout(cmake_build)
        subprocess.check_call(
            ["cmake", "-S", here, "-B", cmake_build, "-DCMAKE_BUILD_TYPE=Release",
             "-DTARQUEN_TESTS=OFF", "-DTARQUEN_BENCH=OFF", "-DTARQUEN_EXAMPLES=OFF",
             "-DTARQUEN_INSTALL=OFF",
             f"-DTARQUEN_PYTHON={sys.executable}"])
        cores = len(os.sched_getaffinity(0))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(6, cores)))
        subprocess.check_call(["cmake", "--build", cmake_build, "-j", jobs,
                               "--target", "pythonHost"])
        if self.editable_mode:
            # pip install -e: the packages are imported from the checkout's python/ folder,
            # where a _built.py beside each (which git ignores) names this build's libraries.
            # Each written whole beside its place, then put there: an interrupted install
            # leaves the old file or none, never part of one.
            for package in ("kelhost", "tarquen"):
                target = os.path.join(here, "python", package, "_built.py")
                with open(os.path.join(cmake_build, "python", package, "_built.py")) as names, \
                        open(target + ".new", "w") as copy:
                    copy.write(f"# Written by pip install -e: the libraries of {cmake_build}.\n"
                               + "".join(line for line in names if not line.startswith("#")))
                os.replace(target + ".new", target)
            return
        # The build names its libraries in build/python/kelhost/_built.py and
        # build/python/tarquen/_built.py.
        built = {}
        for package in ("kelhost", "tarquen"):
            with open(os.path.join(cmake_build, "python", package, "_built.py")) as names:
                exec(names.read(), built)
        libraries = os.path.join(self.build_lib, "tarquen", "_lib")
        os.makedirs(libraries, exist_ok=True)
        for name in ("KR", "KEL", "TARQUEN", "FILTER"):
            # Under the name the package loads it by: libtarquen_filter.so, not its versioned file.
            link_name = re.sub(r"(\.so)(\.[0-9]+)+$", r"\1", os.path.basename(built[name]))
            shutil.copy2(built[name], os.path.join(libraries, link_name))
        if "NATIVE" in built:
            # The compiled face is a module of the package, beside its Python files.
            shutil.copy2(built["NATIVE"], os.path.join(self.build_lib, "tarquen",
                                                       os.path.basename(built["NATIVE"])))
        for template, written, field, value in [
                ("tarquenLibraryPaths.py.in", "kelhost/_built.py", "@relativeLibraryDir@",
                 "../tarquen/_lib"),
                ("tarquenLibraryPaths.py.in", "tarquen/_built.py", "@relativeLibraryDir@",
                 "_lib"),
                ("tarquen/_version.py.in", "tarquen/_version.py", "@PROJECT_VERSION@",
                 version)]:
            with open(os.path.join(here, "python", template)) as source, \
                    open(os.path.join(self.build_lib, written), "w") as target:
                target.write(source.read().replace(field, value))


class BinaryDistribution(Distribution):
    """The wheel holds shared libraries: it is for this platform only."""

    def has_ext_modules(self):
        return True


os.makedirs(work, exist_ok=True)
setup(version=version, cmdclass={"build_py": BuildWithLibraries}, distclass=BinaryDistribution,
      options={"build": {"build_base": os.path.join(work, "setuptools")},
               "egg_info": {"egg_base": work}})
