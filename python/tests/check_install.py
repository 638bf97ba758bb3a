"""Installs the Python packages as a user would and uses them from elsewhere, with nothing on
PYTHONPATH and no library folders named:

    check_install.py pip SOURCE        pip install of the checkout into a new virtual
                                       environment with the system's site packages, offline,
                                       over the build folder of a checkout since moved
    check_install.py cmake BUILD       cmake --install of a build folder into a new prefix,
                                       which is then moved
    check_install.py editable SOURCE WORK
                                       pip install -e of a copy of the checkout made in WORK,
                                       its pip build folder kept there for the next run, and
                                       nothing written into the copy that git would show
    check_install.py source SOURCE BUILD
                                       the packages of a copy of the checkout's python/ on
                                       PYTHONPATH, with the libraries of BUILD named by
                                       TARQUEN_BUILD_DIR or found as the copy's build/, and
                                       the ImportErrors that say what to build

Exits 77 (skipped) for cmake and source when the build has no libraries."""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Run by the installed interpreter: tarquen imported from the installation filters as scipy
# does, with the libraries installed beside it, the C library among them.
USE = """
import ctypes, os, sys, numpy as np, scipy.signal, kelhost, tarquen
packages, libraries, version = sys.argv[1], sys.argv[2], sys.argv[3]
from tarquen._module import filter_library_path
for path, root in [(kelhost.__file__, packages), (tarquen.__file__, packages),
                   (tarquen.module_path(), libraries), (filter_library_path(), libraries),
                   *[(path, libraries) for path in kelhost.host_libraries()]]:
    assert path.startswith(root), (path, root)
assert tarquen.__version__ == version, (tarquen.__version__, version)
# The compiled face comes with the package, or with the libraries of a build it uses.
from tarquen._compiled import native
assert native is not None and native.__file__.startswith((packages, libraries)), native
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
    for name in ("PYTHONPATH", "TARQUEN_MODULE", "KELHOST_LIBRARY_DIR", "TARQUEN_BUILD_DIR"):
        environment.pop(name, None)
    environment.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
    environment["PYTHONDONTWRITEBYTECODE"] = "1"
    return environment


def use(python, folder, packages, libraries=None, environment=None):
    """Runs USE: kelhost and tarquen imported from under packages, their libraries from under
    libraries (by default the same folder)."""
    subprocess.check_call([python, "-c", USE, packages, libraries or packages, version],
                          cwd=folder, env=environment or clean_environment())


def copy_checkout(source, copy, only=None):
    """Copies the checkout's files (all, or the top-level entries in only) without its build
    folders, git's own files, or what Python and pip install -e write into it."""
    def left_out(folder, names):
        return [name for name in names
                if name in (".git", "__pycache__", "_built.py") or name.endswith(".pyc")
                or os.path.isdir(os.path.join(folder, name))
                and (name.startswith("build")
                     or os.path.exists(os.path.join(folder, name, "CMakeCache.txt")))
                or folder == source and only is not None and name not in only]
    shutil.copytree(source, copy, ignore=left_out, symlinks=True)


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
    use(python, folder, venv)
    return 0


def editable(source, work, folder):
    # The copy is made anew each time, its files' times kept, and the pip build folder kept in
    # work: CMake builds again only what changed in the checkout since the last run.
    checkout = os.path.join(work, "checkout")
    shutil.rmtree(checkout, ignore_errors=True)
    copy_checkout(source, checkout)
    git = shutil.which("git")
    if git:
        # What git would see in the copy: its files, nothing new after the install.
        for command in (["init", "--quiet"], ["add", "--all"]):
            subprocess.check_call([git, *command], cwd=checkout)
    venv = os.path.join(folder, "venv")
    subprocess.check_call([sys.executable, "-m", "venv", "--system-site-packages", venv])
    python = os.path.join(venv, "bin", "python")
    environment = clean_environment()
    environment["TARQUEN_PIP_BUILD_DIR"] = os.path.join(work, "pip")
    subprocess.check_call([python, "-m", "pip", "install", "--quiet", "--no-build-isolation",
                           "--no-index", "--editable", checkout], cwd=folder, env=environment)
    use(python, folder, os.path.join(checkout, "python"), os.path.join(work, "pip"))
    if git:
        untracked = subprocess.check_output([git, "ls-files", "--others", "--exclude-standard"],
                                            cwd=checkout, text=True)
        assert not untracked, f"pip install -e left files git sees:\n{untracked}"
    return 0


def source_tree(source, build, folder):
    if not os.path.exists(os.path.join(build, "python", "tarquen", "_built.py")):
        print(f"{build} lays out no Python packages: nothing to use them with")
        return 77
    checkout = os.path.join(folder, "checkout")
    copy_checkout(source, checkout, only=("CMakeLists.txt", "python"))
    packages = os.path.join(checkout, "python")
    environment = clean_environment()
    environment["PYTHONPATH"] = packages
    named = dict(environment, TARQUEN_BUILD_DIR=build)
    use(sys.executable, folder, packages, build, named)
    # Without TARQUEN_BUILD_DIR, the checkout's build/.
    os.symlink(build, os.path.join(checkout, "build"))
    use(sys.executable, folder, packages, build, environment)
    os.remove(os.path.join(checkout, "build"))
    # A build folder laid out but not built yet names libraries that are not there.
    unbuilt = os.path.join(folder, "unbuilt")
    for package in ("kelhost", "tarquen"):
        os.makedirs(os.path.join(unbuilt, "python", package))
        with open(os.path.join(unbuilt, "python", package, "_built.py"), "w") as names:
            names.write(f"KR = KEL = TARQUEN = FILTER = {os.path.join(unbuilt, 'lib.so')!r}\n")
    for case, settings, expected in [
            ("no build/", environment, f"cmake -S {checkout} -B {checkout}/build && cmake --build"),
            ("an empty TARQUEN_BUILD_DIR", dict(environment, TARQUEN_BUILD_DIR=folder),
             f"cmake -S {checkout} -B {folder} && cmake --build"),
            ("libraries not built", dict(environment, TARQUEN_BUILD_DIR=unbuilt),
             f"cmake --build {unbuilt}")]:
        run = subprocess.run([sys.executable, "-c", "import tarquen"], cwd=folder, env=settings,
                             capture_output=True, text=True)
        last = run.stderr.strip().splitlines()[-1:]
        assert run.returncode and last and last[0].startswith("ImportError: ") \
            and expected in last[0], (case, run.stderr)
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
    use(sys.executable, folder, moved, environment=environment)
    return 0


if __name__ == "__main__":
    mode, *where = sys.argv[1:]
    where = [os.path.abspath(path) for path in where]
    # The version every way gives is the one the checkout's CMakeLists.txt declares.
    checkout = where[0] if mode != "cmake" else re.search(
        r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$",
        open(os.path.join(where[0], "CMakeCache.txt")).read(), re.MULTILINE).group(1)
    with open(os.path.join(checkout, "CMakeLists.txt")) as declared:
        version = re.search(r"project\(tarquen VERSION ([0-9.]+)", declared.read()).group(1)
    with tempfile.TemporaryDirectory() as folder:
        sys.exit({"pip": pip, "cmake": cmake, "editable": editable,
                  "source": source_tree}[mode](*where, folder))
