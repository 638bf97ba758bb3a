"""The Python host: arguments of any layout reach the module intact, results come back whole,
and raised errors arrive with their identifier and message."""
import copy
import ctypes
import gc
import os
import pickle
import signal
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest
import warnings

import numpy as np

import kelhost
import tarquen


def reference_cascade(sections, data):
    """The recurrence one sample at a time in Python floats, which round every operation to
    double as the module does: a bit-exact oracle for real sections on real data."""
    rows, columns = data.shape
    result = np.empty((rows, columns))
    for j in range(columns):
        state = [[0.0, 0.0] for _ in range(sections.shape[1])]
        for i in range(rows):
            v = float(data[i, j])
            for k, (c0, c1, c2, c3, c4) in enumerate(sections.T.tolist()):
                s1, s2 = state[k]
                w = (c0 * s1 + v) + c1 * s2
                v = (c2 * w + c3 * s1) + c4 * s2
                state[k] = [w, s1]
            result[i, j] = v
    return result


def stable_sections(random, count):
    radius, angle = random.uniform(0, 0.95, count), random.uniform(0, np.pi, count)
    return np.vstack([2 * radius * np.cos(angle), -radius**2, random.uniform(-2, 2, (3, count))])


def bits(array):
    return np.ascontiguousarray(array).view(np.uint64)


class HostCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module = kelhost.load(tarquen.module_path())

    def test_any_memory_order_gives_the_reference_bits(self):
        random = np.random.default_rng(5)
        sections = stable_sections(random, 3)
        data = random.standard_normal((60, 4))
        expected = reference_cascade(sections, data)
        layouts = {
            "column-major": np.asfortranarray(data),
            "row-major": np.ascontiguousarray(data),
            "strided slice": np.repeat(data, 2, axis=1)[:, ::2],
            "transposed view": np.ascontiguousarray(data.T).T,
        }
        layouts["host array"] = kelhost.HostArray(data)
        for name, layout in layouts.items():
            with self.subTest(name):
                result = self.module(np.ascontiguousarray(sections), layout)
                self.assertEqual(result.dtype, np.float64)
                self.assertEqual(result.shape, data.shape)
                np.testing.assert_array_equal(bits(result), bits(expected))

    def test_complex_data_through_real_sections_filters_each_plane(self):
        # Real coefficients times a complex value scale both parts alike, so each plane of the
        # result is the real cascade of that plane of the data, bit for bit.
        random = np.random.default_rng(6)
        sections = stable_sections(random, 2)
        data = random.standard_normal((50, 3)) + 1j * random.standard_normal((50, 3))
        result = self.module(sections, data)
        self.assertEqual(result.dtype, np.complex128)
        np.testing.assert_array_equal(bits(result.real),
                                      bits(reference_cascade(sections, data.real)))
        np.testing.assert_array_equal(bits(result.imag),
                                      bits(reference_cascade(sections, data.imag)))

    def test_complex_sections_multiply_by_i(self):
        # The section (0, 0, i, 0, 0) turns (vr, vi) into (-vi, vr).
        sections = np.array([0, 0, 1j, 0, 0]).reshape(5, 1)
        data = np.array([[1.5, -2.0], [0.25, 3.0]])
        np.testing.assert_array_equal(self.module(sections, data), 1j * data)

    def test_shapes_and_kinds_of_argument(self):
        sections = np.array([[0.5], [0], [1], [0], [0]])
        cases = {
            "1-D is one column": (np.array([1.0, 2.0, 3.0]), np.array([[1.0], [2.5], [4.25]])),
            "integers": (np.array([[1, 2], [3, 4]]), np.array([[1, 2], [3.5, 5]])),
            "booleans": (np.array([True, False]), np.array([[1.0], [0.5]])),
            "scalar": (2.0, np.array([[2.0]])),
            "no rows": (np.empty((0, 3)), np.empty((0, 3))),
            "no columns": (np.empty((4, 0)), np.empty((4, 0))),
        }
        for name, (data, expected) in cases.items():
            with self.subTest(name):
                result = self.module(sections, data)
                self.assertEqual(result.shape, expected.shape)
                np.testing.assert_array_equal(result, expected)
        empty_complex = self.module(sections, np.empty((0, 2), dtype=complex))
        self.assertEqual((empty_complex.shape, empty_complex.dtype), ((0, 2), np.complex128))

    def test_result_slots(self):
        sections, data = np.array([[0.0], [0], [2], [0], [0]]), np.array([[1.0, 2.0]])
        self.assertIsInstance(self.module(sections, data, nout=0), np.ndarray)
        np.testing.assert_array_equal(self.module(sections, data, nout=np.int64(1)), 2 * data)
        kr = kelhost._load_host()[0]
        kr.krLiveArrayCount.restype = ctypes.c_size_t
        arrays_before = kr.krLiveArrayCount()
        # The module fills one slot; asking for more is an error naming the module and the slot.
        for nout in (2, kelhost.MAX_RESULTS):
            with self.subTest(nout=nout):
                with self.assertRaises(RuntimeError) as raised:
                    self.module(sections, data, nout=nout)
                self.assertEqual(str(raised.exception),
                                 f"{self.module.path}: the module left result 2 of {nout} unset")
        self.assertEqual(kr.krLiveArrayCount(), arrays_before)
        for nout in (-1, kelhost.MAX_RESULTS + 1, 2**31, 2**64, 1.0, "1", None):
            with self.subTest(nout=nout):
                with self.assertRaisesRegex(ValueError, "nout must be a count of results"):
                    self.module(sections, data, nout=nout)

    def test_real_result_outlives_everything_else(self):
        # The result is a view of the host's plane; it must stay valid on its own.
        result = self.module(np.array([[0.0], [0], [3], [0], [0]]), np.arange(1000.0))
        view = result[10:20]
        del result
        gc.collect()
        np.testing.assert_array_equal(view[:, 0], 3 * np.arange(10.0, 20.0))

    def test_raised_errors_carry_identifier_and_message(self):
        shape = "Second-order section matrix must be a non-empty Lx6 matrix"
        sections, data = np.zeros((5, 1)), np.ones((3, 1))
        cases = {
            "one argument": ((data,), "Not enough input arguments."),
            "three arguments": ((sections, data, data), "Too many input arguments."),
            "six rows": ((np.zeros((6, 1)), data), shape),
            "no sections": ((np.zeros((5, 0)), data), shape),
        }
        for name, (arguments, message) in cases.items():
            with self.subTest(name):
                with self.assertRaises(kelhost.HostError) as raised:
                    self.module(*arguments)
                self.assertEqual(raised.exception.identifier, "Corvane:tarquen")
                self.assertEqual(raised.exception.message, message)
                self.assertEqual(str(raised.exception), "Corvane:tarquen: " + message)

    def test_arguments_that_are_not_host_arrays_are_refused(self):
        sections = np.zeros((5, 1))
        with self.assertRaisesRegex(TypeError, "argument 2: expected numbers"):
            self.module(sections, np.array(["a", "b"]))
        with self.assertRaisesRegex(ValueError, r"argument 2: .* at most two dimensions"):
            self.module(sections, np.zeros((2, 2, 2)))

    def test_loading_what_is_not_a_module_fails(self):
        with self.assertRaisesRegex(OSError, "cannot load module"):
            kelhost.load("/nonexistent/libnothing.so")
        kr_path, _ = kelhost.host_libraries()
        with self.assertRaisesRegex(OSError, "the library has no kelFunction"):
            kelhost.load(kr_path)
        with tempfile.TemporaryDirectory() as folder:
            text, fifo = os.path.join(folder, "text.so"), os.path.join(folder, "fifo.so")
            with open(text, "w") as file:
                file.write("not a library\n")
            os.mkfifo(fifo)
            # A FIFO would hold the loader until a writer came.
            cases = {text: "cannot load module", fifo: "cannot load module: not a regular file",
                     folder: "cannot load module: not a regular file"}
            for path, reason in cases.items():
                with self.subTest(path=path):
                    with self.assertRaisesRegex(OSError, reason):
                        kelhost.load(path)
        with self.assertRaisesRegex(ValueError, "NUL"):
            kelhost.load(tarquen.module_path() + "\0.txt")
        with self.assertRaises(TypeError):
            kelhost.load(None)

    def test_host_arrays_beyond_memory_are_refused(self):
        with self.assertRaisesRegex(MemoryError, "argument 1: no memory for a"):
            kelhost.HostArray(np.broadcast_to(1.0, (2**37, 2**22)))


class BorrowedArguments(unittest.TestCase):
    """float64 arguments already in column-major order are read where they lie."""

    @classmethod
    def setUpClass(cls):
        cls.module = kelhost.load(tarquen.module_path())
        cls.kr = kelhost._load_host()[0]
        cls.kr.krLiveArrayCount.restype = ctypes.c_size_t

    def test_layouts_give_the_reference_bits_and_only_column_major_float64_is_borrowed(self):
        random = np.random.default_rng(9)
        sections = stable_sections(random, 2)
        data = random.standard_normal((41, 3))
        expected = reference_cascade(sections, data)
        unaligned = np.frombuffer(b"\0" + np.asfortranarray(data).tobytes("F"), np.float64,
                                  offset=1, count=data.size)
        self.assertFalse(unaligned.flags.aligned)
        layouts = {  # name: (argument, expected result, borrowed)
            "column-major": (np.asfortranarray(data), expected, True),
            "1-D": (data[:, 1].copy(), expected[:, 1:2], True),
            "one column of a row-major array": (data[:, :1].copy(), expected[:, :1], True),
            "one row": (data[:1, :].copy(), expected[:1, :], True),
            "row-major": (np.ascontiguousarray(data), expected, False),
            "every other column": (np.asfortranarray(np.repeat(data, 2, axis=1))[:, ::2],
                                   expected, False),
            "big-endian": (np.asfortranarray(data).astype(">f8"), expected, False),
            "unaligned": (unaligned.reshape(data.shape, order="F"), expected, False),
            "float32": (np.asfortranarray(data, dtype=np.float32),
                        reference_cascade(sections, data.astype(np.float32)), False),
        }
        arrays_before = self.kr.krLiveArrayCount()
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # a leak reported by the host fails the test
            for name, (argument, want, borrowed) in layouts.items():
                with self.subTest(name):
                    argument.flags.writeable = False
                    before = argument.copy()
                    result = self.module(sections, argument)
                    np.testing.assert_array_equal(bits(result), bits(want.reshape(result.shape)))
                    self.assertEqual(argument.tobytes(), before.tobytes())
                    array, memory, _ = kelhost._argument_array(self.kr, argument, 2)
                    self.kr.krDestroyArray(array)
                    self.assertEqual(memory is not None, borrowed)
                    del result
        self.assertEqual(self.kr.krLiveArrayCount(), arrays_before)

    def test_a_raised_error_leaves_borrowed_memory_intact(self):
        data = np.asfortranarray(np.arange(12.0).reshape(4, 3))
        six_rows = np.asfortranarray(np.ones((6, 2)))
        arrays_before = self.kr.krLiveArrayCount()
        with self.assertRaises(kelhost.HostError) as raised:
            self.module(six_rows, data)
        self.assertEqual(raised.exception.message,
                         "Second-order section matrix must be a non-empty Lx6 matrix")
        self.assertEqual(self.kr.krLiveArrayCount(), arrays_before)
        np.testing.assert_array_equal(data, np.arange(12.0).reshape(4, 3))
        np.testing.assert_array_equal(six_rows, 1.0)
        # The memory is still the caller's and still usable.
        data[0, 0] = -1.0
        result = self.module(np.array([[0.0], [0], [2], [0], [0]]), data)
        np.testing.assert_array_equal(result, 2 * data)

    def test_complex_results_are_their_own_memory(self):
        # A complex result is gathered into the buffer that held the split data: it must share
        # nothing with the caller's data or with an earlier result.
        random = np.random.default_rng(11)
        sections = stable_sections(random, 2)
        data = np.asfortranarray(random.standard_normal((30, 2)) + 1j * random.standard_normal((30, 2)))
        before = data.copy()
        first = self.module(sections, data)
        kept = first.copy()
        second = self.module(sections, data)
        for result in (first, second):
            self.assertFalse(np.shares_memory(result, data))
            self.assertTrue(result.flags.f_contiguous and result.flags.writeable)
        self.assertFalse(np.shares_memory(first, second))
        np.testing.assert_array_equal(bits(first), bits(kept))
        np.testing.assert_array_equal(bits(second), bits(kept))
        np.testing.assert_array_equal(bits(data), bits(before))
        np.testing.assert_array_equal(bits(first.real), bits(reference_cascade(sections, data.real)))

    def test_complex_data_longer_than_a_copy_block_splits_and_gathers_whole(self):
        # Real sections filter each part of complex data on its own, so the real calls on the
        # two planes are the oracle; the lengths straddle the blocks the copies work in.
        random = np.random.default_rng(12)
        sections = stable_sections(random, 1)
        for rows, columns in [(kelhost._BLOCK + 1, 1), (25_001, 3)]:
            with self.subTest(rows=rows, columns=columns):
                data = np.asfortranarray(random.standard_normal((rows, columns))
                                         + 1j * random.standard_normal((rows, columns)))
                for layout in (data, np.ascontiguousarray(data)):
                    result = self.module(sections, layout)
                    real = self.module(sections, np.asfortranarray(data.real))
                    imaginary = self.module(sections, np.asfortranarray(data.imag))
                    np.testing.assert_array_equal(bits(result.real), bits(real))
                    np.testing.assert_array_equal(bits(result.imag), bits(imaginary))

    def test_a_temporary_argument_lives_through_the_call(self):
        # Nothing but the call holds the converted array; its memory must last until the end.
        result = self.module(np.array([[0.0], [0], [1], [0], [0]]),
                             np.asfortranarray(np.arange(100_000.0)))
        gc.collect()
        np.testing.assert_array_equal(result[:, 0], np.arange(100_000.0))


def run_python(code, **environment):
    """Runs code in a fresh interpreter with this one's path and the given variables."""
    env = dict(os.environ, **environment)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env,
                          capture_output=True, text=True, timeout=120)


class Lifetimes(unittest.TestCase):
    """Closing, copying and pickling modules and host arrays, from one thread or many."""

    def setUp(self):
        self.kr = kelhost._load_host()[0]
        self.kr.krLiveArrayCount.restype = ctypes.c_size_t

    def test_close_waits_for_the_calls_in_flight(self):
        # Threads call in a loop while the module is closed under them, by close() or by the
        # end of a with block: the calls in flight finish with the right bits, later ones
        # raise ValueError, and the module is unloaded only after the last has returned.
        random = np.random.default_rng(20)
        sections = stable_sections(random, 16)
        data = np.asfortranarray(random.standard_normal((1 << 17, 2)))
        with kelhost.load(tarquen.module_path()) as alone:
            expected = bits(alone(sections, data))

        def worker(module, outcome):
            try:
                while True:
                    outcome["calls"] += 1
                    if not np.array_equal(bits(module(sections, data)), expected):
                        outcome["wrong"] += 1
            except ValueError as error:
                outcome["ended"] = str(error)

        for way in ("close", "with"):
            with self.subTest(way):
                module = kelhost.load(tarquen.module_path())
                outcomes = [{"calls": 0, "wrong": 0, "ended": None} for _ in range(4)]
                threads = [threading.Thread(target=worker, args=(module, outcome))
                           for outcome in outcomes]

                def close_while_busy():
                    for thread in threads:
                        thread.start()
                    deadline = time.monotonic() + 30
                    while time.monotonic() < deadline:
                        if module._callers and all(o["calls"] > 1 for o in outcomes):
                            break
                        time.sleep(0.001)
                    else:
                        self.fail("no call was in flight")

                if way == "close":
                    close_while_busy()
                    module.close()
                else:
                    with module:
                        close_while_busy()
                self.assertFalse(module._callers)
                for thread in threads:
                    thread.join()
                for outcome in outcomes:
                    self.assertEqual(outcome["wrong"], 0)
                    self.assertEqual(outcome["ended"], "the module has been closed")
                module.close()  # a second close does nothing
                with self.assertRaisesRegex(ValueError, "the module has been closed"):
                    module(sections, kelhost.HostArray(data))

    def test_an_argument_that_closes_the_module_while_it_is_converted(self):
        module = kelhost.load(tarquen.module_path())
        arrays_before = self.kr.krLiveArrayCount()

        class Closing:
            def __array__(self, dtype=None):
                module.close()
                return np.ones((4, 2))

        with self.assertRaisesRegex(ValueError, "the module has been closed"):
            module(np.array([[0.0], [0], [1], [0], [0]]), np.ones((3, 1)), Closing())
        self.assertEqual(self.kr.krLiveArrayCount(), arrays_before)

    def test_host_arrays_copy_and_pickle_safely(self):
        module = kelhost.load(tarquen.module_path())
        sections = np.array([[0.0], [0], [2], [0], [0]])
        data = np.array([[1.5, -2.0], [0.25, 3.0j]])
        arrays_before = self.kr.krLiveArrayCount()
        original = kelhost.HostArray(data)
        # Nothing can change a host array, so its copies are the array itself.
        copies = [copy.copy(original), copy.deepcopy(original), copy.deepcopy([original])[0]]
        self.assertTrue(all(duplicate is original for duplicate in copies))
        with self.assertRaises(AttributeError):
            original.shape = (9, 9)
        pickled = pickle.loads(pickle.dumps(original))
        self.assertIsNot(pickled, original)
        self.assertEqual((pickled.shape, pickled.is_complex), ((2, 2), True))
        np.testing.assert_array_equal(bits(pickled.values()), bits(data.astype(complex)))
        del original, copies
        gc.collect()
        np.testing.assert_array_equal(module(sections, pickled), 2 * data)
        real = pickle.loads(pickle.dumps(kelhost.HostArray(data.real)))
        np.testing.assert_array_equal(bits(real.values()), bits(data.real))
        del pickled, real
        gc.collect()
        self.assertEqual(self.kr.krLiveArrayCount(), arrays_before)
        # A real result's memory is a host plane: the plane itself must not be copied.
        result = module(sections, data.real)
        for duplicate in (copy.copy, copy.deepcopy, pickle.dumps):
            with self.subTest(duplicate.__name__):
                with self.assertRaisesRegex(TypeError, "cannot be copied or pickled"):
                    duplicate(result.base)
        np.testing.assert_array_equal(pickle.loads(pickle.dumps(result)), 2 * data.real)
        self.assertEqual(module(sections, kelhost.HostArray(np.empty((0, 3)))).shape, (0, 3))
        self.assertEqual(kelhost.HostArray(np.empty((0, 3))).values().shape, (0, 3))

    def test_module_copies_are_handles_of_their_own(self):
        sections, data = np.array([[0.0], [0], [3], [0], [0]]), np.arange(4.0)[:, None]
        for duplicate in (copy.copy, copy.deepcopy, lambda m: pickle.loads(pickle.dumps(m))):
            with self.subTest(duplicate):
                original = kelhost.load(tarquen.module_path())
                twin = duplicate(original)
                self.assertIsNot(twin, original)
                twin.close()
                np.testing.assert_array_equal(original(sections, data), 3 * data)
                twin = duplicate(original)
                original.close()
                del original
                gc.collect()
                np.testing.assert_array_equal(twin(sections, data), 3 * data)
                twin.close()
                for again in (copy.copy, pickle.dumps):
                    with self.assertRaisesRegex(ValueError, "the module has been closed"):
                        again(twin)
        # A copy made after a change of folder still finds the library.
        folder, name = os.path.split(os.path.abspath(tarquen.module_path()))
        here = os.getcwd()
        os.chdir(folder)
        try:
            module = kelhost.load(name)
        finally:
            os.chdir(here)
        np.testing.assert_array_equal(copy.copy(module)(sections, data), 3 * data)

    def test_an_interrupted_call_leaves_no_result_behind(self):
        # A signal during a long call (Ctrl-C, here a handler's own exception) is raised once
        # kelCall returns: the result the module made by then must be destroyed, not lost.
        module = kelhost.load(tarquen.module_path())
        sections = np.tile([[0.5], [0], [1], [0], [0]], 64)
        data = kelhost.HostArray(np.ones((1 << 20, 8)))
        arrays_before = self.kr.krLiveArrayCount()

        class Interrupted(Exception):
            pass

        def interrupt(signum, frame):
            raise Interrupted

        previous = signal.signal(signal.SIGALRM, interrupt)
        try:
            signal.setitimer(signal.ITIMER_REAL, 0.005)
            with self.assertRaises(Interrupted):
                module(sections, data)
        finally:
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
        self.assertEqual(self.kr.krLiveArrayCount(), arrays_before)
        module.close()

    def test_interpreter_exit_with_everything_still_open(self):
        # A module left open, host arrays and results alive, and a thread still inside a call
        # when the interpreter ends: it ends cleanly.
        ran = run_python("""
            import threading, numpy as np, kelhost, tarquen
            module = kelhost.load(tarquen.module_path())
            sections = np.tile([[0.5], [0], [1], [0], [0]], 64)
            data = kelhost.HostArray(np.ones((1 << 20, 1)))
            result = module(sections, np.ones(5))
            started = threading.Event()
            def busy():
                while True:
                    started.set()
                    module(sections, data)
            threading.Thread(target=busy, daemon=True).start()
            started.wait()
            print("leaving")
            """)
        self.assertEqual((ran.returncode, ran.stdout, ran.stderr), (0, "leaving\n", ""))


class PlaneCache(unittest.TestCase):
    """KR_PLANE_CACHE_BYTES bounds what the host keeps of freed large planes."""

    def test_the_variable_sets_the_limit(self):
        code = """
            import ctypes, numpy as np, kelhost, tarquen
            kr = kelhost._load_host()[0]
            for name in ("krPlaneCacheLimit", "krKeptPlaneBytes"):
                getattr(kr, name).restype = ctypes.c_size_t
            module = kelhost.load(tarquen.module_path())
            data = np.ones((1 << 20, 1))   # a result of 8 MiB; the data are only borrowed
            module(np.array([[0.0], [0], [1], [0], [0]]), data)   # made and dropped
            print(kr.krPlaneCacheLimit(), kr.krKeptPlaneBytes())
            """
        eight = 8 << 20
        cases = {  # value: (limit, bytes kept after one 8 MiB result, warned)
            "0": (0, 0, False),
            "64M": (64 << 20, eight, False),
            "8388607": (eight - 1, 0, False),
            "1G": (1 << 30, eight, False),
            "lots": (256 << 20, eight, True),
            "-1": (256 << 20, eight, True),
            "99999999999G": (256 << 20, eight, True),
        }
        for value, (limit, kept, warned) in cases.items():
            with self.subTest(value):
                ran = run_python(code, KR_PLANE_CACHE_BYTES=value)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                self.assertEqual(ran.stdout.split(), [str(limit), str(kept)])
                self.assertEqual("KR_PLANE_CACHE_BYTES" in ran.stderr, warned, ran.stderr)


if __name__ == "__main__":
    unittest.main()
