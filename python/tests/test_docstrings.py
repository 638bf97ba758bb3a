"""The examples in tarquen's docstrings and in the Python page run and show what they say."""
import doctest
import importlib
import os

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "python.md")


def load_tests(loader, tests, ignore):
    for name in ("tarquen", "tarquen._filter", "tarquen._sections", "tarquen._module",
                 "tarquen._streaming", "tarquen._filtfilt", "tarquen.dask"):
        tests.addTests(doctest.DocTestSuite(importlib.import_module(name),
                                            optionflags=doctest.NORMALIZE_WHITESPACE))
    tests.addTests(doctest.DocFileSuite(PAGE, module_relative=False,
                                        optionflags=doctest.NORMALIZE_WHITESPACE))
    return tests
