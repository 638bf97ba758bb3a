"""The examples in tarquen's docstrings run and show what they say."""
import doctest
import importlib


def load_tests(loader, tests, ignore):
    for name in ("tarquen", "tarquen._filter", "tarquen._sections", "tarquen._module",
                 "tarquen.dask"):
        tests.addTests(doctest.DocTestSuite(importlib.import_module(name),
                                            optionflags=doctest.NORMALIZE_WHITESPACE))
    return tests
