"""Installs the Python packages as a user would and uses them from elsewhere, with nothing on
PYTHONPATH and no library folders named:

    check_install.py pip SOURCE        pip install of the checkout into a new virtual
                                       environment with the system's site packages, offline,
                                       over the build folder of a checkout since moved
    check_install.py cmake BUILD       cmake --install of a build folder into a new prefix,
                                       which is then moved

Exits 77 (skipped) for cmake when the build installs no libraries."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile

# Run by the installed interpreter: tarquen imported from the installation filters as scipy
# does, with the libraries installed beside it, the C library among them.
USE = """
import ctypes, os, sys, numpy as np, scipy.signal, kelhost, tarquen
root = sys.argv[1]
for path in [tarquen.__file__, tarquen.module_path(), *kelhost.host_libraries()]:
    assert path.startswith(root), (path, root)
filter_library = ctypes.CDLL(os.path.join(os.path.dirname(tarquen.module_path()),
                                          "libtarquen_filter.so"))
filter_library.tarquenErrorText.restype = ctypes.c_char_p
assert filter_library.tarquenErrorText(0) == b"no error"
sos = scipy.signal.butter(4, 0.1, output="sos")
x = np.random.default_rng(0).standard_normal((3, 500))
error = np.max(np.abs(tarquen.sosfilt(sos, x, workers=2) - scipy.signal.sosfilt(sos, x)))
assert error < 1e-12, error
print("tarquen", tarquen.__version__, "from", tarquen.__file__)
"""


def clean_environment():
    environment = dict(os.environ)
    for name in ("PYTHONPATH", "TARQUEN_MODULE", "KELHOST_LIBRARY_DIR"):
        environment.pop(name, None)
    return environment


def use(python, root, folder):
    subprocess.check_call([python, "-c", USE, root], cwd=folder, env=clean_environment())


def pip(source, folder):
    venv = os.path.join(folder, "venv")
    subprocess.check_call([sys.executable, "-m", "venv", "--system-site-packages", venv])
    python = os.path.join(venv, "bin", "python")
    environment = clean_environment()
    work = os.path.join(folder, "work")
    environment["TARQUEN_PIP_BUILD_DIR"] = work
    # The build folder left by a checkout since moved elsewhere, which CMake refuses to reuse.
    os.makedirs(os.path.join(work, "cmake"))
    with open(os.path.join(work, "cmake", "CMakeCache.txt"), "w") as cache:
        cache.write(f"CMAKE_CACHEFILE_DIR:INTERNAL={folder}/moved/work/cmake\n"
                    f"CMAKE_HOME_DIRECTORY:INTERNAL={folder}/moved\n")
    subprocess.check_call([python, "-m", "pip", "install", "--quiet", "--no-build-isolation",
                           "--no-index", source], cwd=folder, env=environment)
    use(python, venv, folder)
    return 0


def cmake(build, folder):
    prefix = os.path.join(folder, "prefix")
    subprocess.check_call(["cmake", "--install", build, "--prefix", prefix])
    if not glob.glob(os.path.join(prefix, "lib*", "**", "libtarquen.so"), recursive=True):
        print("the build installs no libtarquen.so: nothing to use the packages with")
        return 77
    moved = os.path.join(folder, "moved")
    shutil.move(prefix, moved)
    packages = glob.glob(os.path.join(moved, "lib*", "**", "tarquen", "__init__.py"),
                         recursive=True)
    site = os.path.dirname(os.path.dirname(packages[0]))
    environment = clean_environment()
    environment["PYTHONPATH"] = site
    subprocess.check_call([sys.executable, "-c", USE, moved], cwd=folder, env=environment)
    return 0


if __name__ == "__main__":
    mode, where = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as folder:
        sys.exit({"pip": pip, "cmake": cmake}[mode](where, folder))
