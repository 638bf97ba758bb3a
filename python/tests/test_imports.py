"""The package's modules import alone, and none of them imports, directly or through others, a
module that imports it: read from their import statements, those inside functions included."""
import ast
import os
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

import tarquen

PACKAGE = os.path.dirname(os.path.abspath(tarquen.__file__))


def module_names() -> list:
    names = ["tarquen"]
    for file in sorted(os.listdir(PACKAGE)):
        if file.endswith(".py") and file != "__init__.py":
            names.append(f"tarquen.{file[:-3]}")
    return names


def source_of(name: str) -> str:
    file = "__init__.py" if name == "tarquen" else name.split(".", 1)[1] + ".py"
    return os.path.join(PACKAGE, file)


def imported(name: str, modules: set) -> set:
    """The package's modules that the module name imports anywhere in its source."""
    package = "tarquen"
    found = set()
    with open(source_of(name), encoding="utf-8") as file:
        tree = ast.parse(file.read())
    for node in ast.walk(tree):
        if isinstance(node, ast.Import):
            found.update(alias.name for alias in node.names)
        elif isinstance(node, ast.ImportFrom):
            base = node.module or ""
            if node.level:
                base = package + ("." + base if base else "")
            # from tarquen import _checks names a module; from ._filter import sosfilt does not.
            for alias in node.names:
                whole = f"{base}.{alias.name}"
                found.add(whole if whole in modules else base)
    return {module for module in found if module in modules and module != name}


def cycle(graph: dict) -> list | None:
    """A list of modules each importing the next, the last the first, or None."""
    done, path = set(), []

    def visit(module):
        if module in path:
            return path[path.index(module):] + [module]
        if module in done:
            return None
        path.append(module)
        for other in sorted(graph[module]):
            found = visit(other)
            if found:
                return found
        path.pop()
        done.add(module)
        return None

    for module in sorted(graph):
        found = visit(module)
        if found:
            return found
    return None


class Imports(unittest.TestCase):
    def test_no_module_imports_one_that_imports_it_back(self):
        modules = set(module_names())
        graph = {name: imported(name, modules) for name in modules}
        self.assertIsNone(cycle(graph))
        # What the graph is read from: the package face imports its parts, the dask layer the
        # in-memory runner, and no part the face or the dask layer.
        self.assertIn("tarquen._filter", graph["tarquen"])
        self.assertIn("tarquen._run", graph["tarquen.dask"])
        for name in modules - {"tarquen"}:
            self.assertNotIn("tarquen", graph[name], name)
            if name != "tarquen.dask":
                self.assertNotIn("tarquen.dask", graph[name], name)

    def test_cycles_are_found(self):
        self.assertEqual(cycle({"a": {"b"}, "b": {"c"}, "c": {"a"}}), ["a", "b", "c", "a"])
        self.assertIsNone(cycle({"a": {"b", "c"}, "b": {"c"}, "c": set()}))

    def test_every_module_imports_alone_in_a_fresh_interpreter(self):
        def alone(name):
            return name, subprocess.run([sys.executable, "-c", f"import {name}"],
                                        capture_output=True, text=True)

        with ThreadPoolExecutor(3) as pool:
            for name, done in pool.map(alone, module_names()):
                with self.subTest(name):
                    self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
