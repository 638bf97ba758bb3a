"""tarquen.sosfilt: scipy.signal.sosfilt's conventions, the bits of one module call on the same
channels whatever the layout, dtype, workers or grouping, and clear errors for bad input."""
import signal
import sys
import threading
import time
import tracemalloc
import unittest
import warnings
from decimal import Decimal
from unittest import mock

import numpy as np
import scipy.signal

import tarquen
from tarquen import _run, _threads
from tarquen._library import filter_columns

from test_tarquen import random_sos, relative_error, normalised


def bits(array):
    return np.ascontiguousarray(array).view(np.uint64 if array.dtype.itemsize == 8
                                            else np.uint32)


def one_call(sos, x, axis, form="transposed"):
    """The oracle for the Python layer: scipy.signal.sosfilt in double precision for the
    transposed form; for the direct form one cascade call on x's lines along axis as columns,
    and for the exact form one call on those lines as a C-ordered (channels, time) array."""
    if form == "exact":
        moved = np.moveaxis(np.asarray(x), axis, -1)
        lines = np.ascontiguousarray(moved, np.result_type(moved, np.float64))
        result = tarquen.sosfilt(sos, lines.reshape(-1, moved.shape[-1]), form="exact")
        return np.moveaxis(result.reshape(moved.shape), -1, axis)
    if form == "transposed":
        sos, x = np.asarray(sos), np.asarray(x)
        return scipy.signal.sosfilt(sos.astype(np.result_type(sos, np.float64)),
                                    x.astype(np.result_type(x, np.float64)), axis)
    moved = np.moveaxis(np.asarray(x), axis, -1)
    columns = np.ascontiguousarray(moved).reshape(-1, moved.shape[-1]).T
    result = tarquen.cascade(tarquen.sections_from_sos(sos), columns)
    return np.moveaxis(result.T.reshape(moved.shape), -1, axis)


def assert_same_bits(test, actual, expected):
    test.assertEqual(actual.shape, expected.shape)
    test.assertEqual(actual.dtype, expected.dtype)
    np.testing.assert_array_equal(bits(actual), bits(expected))


class LikeScipy(unittest.TestCase):
    def test_shapes_axes_and_layouts(self):
        random = np.random.default_rng(31)
        sos = scipy.signal.butter(6, [0.05, 0.3], btype="bandpass", output="sos")
        base = random.standard_normal((4, 300, 5))
        read_only = np.ascontiguousarray(base[0])
        read_only.flags.writeable = False
        cases = [
            ("1-D", base[0, :, 0], -1),
            ("(channels, time)", base[:, :, 0], -1),
            ("(time, channels) C order", np.ascontiguousarray(base[0]), 0),
            ("(time, channels) Fortran order", np.asfortranarray(base[0]), 0),
            ("3-D, middle axis", base, 1),
            ("3-D Fortran order, first axis", np.asfortranarray(base), 0),
            ("strided slice", base[:, ::2, 1:4], -2),
            ("rows cut from longer channels", np.tile(base[:, :, 0], 5)[:, 100:1300], -1),
            ("one channel broadcast", np.broadcast_to(np.tile(base[0, :, 0], 5), (3, 1500)), -1),
            ("one time broadcast", np.broadcast_to(base[:, :1, 0], (4, 300)), -1),
            ("negative strides", base[::-1, :, ::-1], 1),
            ("read-only", read_only, 0),
            # numpy warns when asked to write to what np.broadcast_arrays gives, even where
            # nothing is broadcast: the data is only ever read.
            ("from np.broadcast_arrays", np.broadcast_arrays(base[:, :, 0], base[:1, :, 0])[0],
             -1),
        ]
        for name, x, axis in cases:
            with self.subTest(name), warnings.catch_warnings():
                warnings.simplefilter("error")
                expected = scipy.signal.sosfilt(sos, x, axis=axis)
                # Channels lying apart are copied, or read where they lie a call a channel.
                for workers, column_rows, form in [
                        (None, _run._COLUMN_CALL_ROWS, "transposed"), (3, 1, "transposed"),
                        (None, _run._COLUMN_CALL_ROWS, "direct"), (3, 1, "direct"),
                        (None, _run._COLUMN_CALL_ROWS, "exact"), (3, 1, "exact")]:
                    with mock.patch.object(_run, "_COLUMN_CALL_ROWS", column_rows):
                        result = tarquen.sosfilt(sos, x, axis=axis, workers=workers, form=form)
                    self.assertEqual(result.shape, x.shape)
                    self.assertLess(relative_error(result.reshape(-1, 1),
                                                   expected.reshape(-1, 1)), 1e-12)
                    assert_same_bits(self, result, one_call(sos, x, axis, form))

    def test_dtypes_follow_scipy(self):
        random = np.random.default_rng(32)
        real_sos = scipy.signal.cheby1(4, 1, 0.2, output="sos")
        complex_sos = normalised(random_sos(random, 3, complex_=True))
        data = random.standard_normal((2, 400))
        cases = [
            ("float64", real_sos, data),
            ("float32 data", real_sos, data.astype(np.float32)),
            ("float32 both", real_sos.astype(np.float32), data.astype(np.float32)),
            ("integer data", real_sos, (100 * data).astype(np.int16)),
            ("complex data", real_sos, data + 1j * data[::-1]),
            ("complex64 both", real_sos.astype(np.complex64),
             (data + 1j * data[::-1]).astype(np.complex64)),
            ("complex sections, real data", complex_sos, data),
            ("complex sections, float32 data", complex_sos, data.astype(np.float32)),
        ]
        for name, sos, x in cases:
            with self.subTest(name):
                expected = scipy.signal.sosfilt(sos, x)
                result = tarquen.sosfilt(sos, x)
                self.assertEqual(result.dtype, expected.dtype)
                # The arithmetic is double all through: the float32 result is the double one
                # rounded once.
                exact = one_call(sos.astype(np.result_type(sos, np.float64)),
                                 x.astype(np.result_type(x, np.float64)), -1)
                assert_same_bits(self, result, exact.astype(result.dtype))
                tolerance = 1e-12 if result.dtype.itemsize * (1 + (result.dtype.kind != "c")) \
                    >= 16 else 1e-5
                self.assertLess(relative_error(result.T, expected.T), tolerance)

    def test_empty_data_and_one_section_as_a_row(self):
        sos = scipy.signal.butter(2, 0.2, output="sos")
        for shape, axis in [((0,), -1), ((3, 0), -1), ((0, 4), -1), ((0, 4), 0)]:
            with self.subTest(shape=shape, axis=axis):
                x = np.zeros(shape, np.float32)
                result = tarquen.sosfilt(sos, x, axis=axis)
                self.assertEqual((result.shape, result.dtype), (shape, np.float64))
        x = np.arange(10.0)
        np.testing.assert_array_equal(tarquen.sosfilt(sos[0], x),
                                      tarquen.sosfilt(sos[:1], x))


class WorkersAndGroups(unittest.TestCase):
    def test_every_worker_count_and_grouping_gives_the_same_bits(self):
        random = np.random.default_rng(33)
        kinds = {
            "real": (normalised(random_sos(random, 3)), False),
            "complex data": (normalised(random_sos(random, 2)), True),
            "complex sections": (normalised(random_sos(random, 2, complex_=True)), False),
        }
        for name, (sos, complex_data) in kinds.items():
            for columns in (1, 7, 13):
                x = random.standard_normal((columns, 257))
                if complex_data:
                    x = x + 1j * random.standard_normal(x.shape)
                expected = one_call(sos, x, -1)
                # A tiny state bound cuts the columns into many groups, unevenly.
                for state_bytes in (_run._STATE_BYTES, 16 * 2 * 3 * 2):
                    for workers in (1, 2, 3, 4, -1):
                        for layout, data, axis in (("rows", x, -1),
                                                   ("columns", np.ascontiguousarray(x.T), 0)):
                            with self.subTest(name, columns=columns, state=state_bytes,
                                              workers=workers, layout=layout), \
                                    mock.patch.object(_run, "_STATE_BYTES", state_bytes), \
                                    mock.patch.object(_run, "_GROUP_WORK", 1):
                                result = tarquen.sosfilt(sos, data, axis=axis, workers=workers)
                                assert_same_bits(self, result if axis == -1 else result.T,
                                                 expected)

    def test_groups_are_contiguous_balanced_and_bound_the_state(self):
        sections = tarquen._sections.prepared_sections(np.tile([1.0, 0, 0, 1, 0, 0], (200, 1)))
        groups, threads = _run.column_groups(10**6, 1, sections, False, 1)
        self.assertEqual(threads, 1)
        self.assertEqual(groups[0][0], 0)
        self.assertEqual(groups[-1][1], 10**6)
        self.assertTrue(all(a[1] == b[0] for a, b in zip(groups, groups[1:])))
        sizes = {stop - start for start, stop in groups}
        self.assertLessEqual(max(sizes) - min(sizes), 1)
        self.assertLessEqual(max(sizes) * 16 * 200, _run._STATE_BYTES)
        # Five groups' worth of state on four threads: eight groups, two a thread.
        with mock.patch.object(_run, "_STATE_BYTES", 2 * 16 * 200):
            groups, threads = _run.column_groups(10, 10**6, sections, False, 4)
        self.assertEqual((threads, len(groups)), (4, 8))

    def test_wide_data_asks_for_bounded_state(self):
        # One row, many columns, a long cascade: no call is given more columns than the bound
        # on their state allows, with one worker as with several.
        sos = np.tile([1.0, 0.5, 0.25, 1.0, -0.5, 0.25], (200, 1))
        x = np.random.default_rng(34).standard_normal((1, 30000))
        expected = one_call(sos, x, 0)
        widths = []

        def counting(call, part, *rest):
            widths.append(part.shape[0])
            return filter_columns(call, part, *rest)

        for workers in (1, 3):
            with self.subTest(workers=workers), \
                    mock.patch.object(_run, "_STATE_BYTES", 1 << 20), \
                    mock.patch.object(_run, "filter_columns", counting):
                widths.clear()
                result = tarquen.sosfilt(sos, x, axis=0, workers=workers)
                self.assertEqual(sum(widths), 30000)
                self.assertLessEqual(max(widths) * 16 * 200, 1 << 20)
                assert_same_bits(self, result, expected)

    def test_an_error_in_one_group_is_raised_once_and_nothing_is_returned(self):
        sos = scipy.signal.butter(2, 0.2, output="sos")
        # Channel j holds j, so a group is known by its first row.
        x = np.repeat(np.arange(16.0)[:, None], 3000, axis=1)
        def failing(call, part, *rest):
            if np.isin([5.0, 11.0], part[:, 0]).any():
                raise RuntimeError(f"group from column {part[0, 0]:.0f}")
            return filter_columns(call, part, *rest)

        hooks = []
        previous_hook = threading.excepthook
        threading.excepthook = hooks.append
        try:
            with mock.patch.object(_run, "_STATE_BYTES", 16 * 2 * 2), \
                    mock.patch.object(_run, "_GROUP_WORK", 1):
                for workers in (1, 4, 8):
                    with self.subTest(workers=workers), \
                            mock.patch.object(_run, "filter_columns", failing):
                        with self.assertRaisesRegex(RuntimeError, "group from column"):
                            tarquen.sosfilt(sos, x, workers=workers)
                assert_same_bits(self, tarquen.sosfilt(sos, x, workers=4), one_call(sos, x, -1))
        finally:
            threading.excepthook = previous_hook
        self.assertEqual(hooks, [])


    def test_callers_on_many_threads_share_the_pool_while_it_grows(self):
        # Each caller asks for more workers than the last, so the pool is replaced while
        # others are submitting to it; a pause before each submission widens that moment.
        sos = scipy.signal.butter(2, 0.2, output="sos")
        x = np.random.default_rng(35).standard_normal((12, 400))
        expected = one_call(sos, x, -1)
        failures = []

        def caller(workers):
            try:
                for _ in range(5):
                    assert_same_bits(self, tarquen.sosfilt(sos, x, workers=workers), expected)
            except BaseException as error:
                failures.append(error)

        class SlowToSubmit(_threads.ThreadPoolExecutor):
            def submit(self, *arguments):
                time.sleep(0.001)
                return super().submit(*arguments)

        with mock.patch.object(_run, "_GROUP_WORK", 1), \
                mock.patch.object(_threads, "ThreadPoolExecutor", SlowToSubmit):
            for _ in range(3):
                with _threads._pool_lock:
                    _threads._pool, _threads._pool_size = None, 0
                callers = [threading.Thread(target=caller, args=(w,)) for w in range(2, 12)]
                for thread in callers:
                    thread.start()
                for thread in callers:
                    thread.join()
        self.assertEqual(failures, [])

    def test_an_interruption_waits_for_the_groups_in_flight(self):
        # The calling thread, its groups done, is interrupted while two pool threads are still
        # inside theirs: the interruption comes out once they have finished, and no group
        # starts after it.
        started, finished = [], []
        both_started = threading.Barrier(3)
        release = threading.Event()
        groups = list(range(8))

        def task(group):
            if threading.current_thread() is threading.main_thread():
                if not finished and len(started) < 2:
                    both_started.wait(timeout=10)
                return
            started.append(group)
            if len(started) <= 2:
                both_started.wait(timeout=10)
                release.wait(timeout=10)
            finished.append(group)

        def interrupt():
            signal.pthread_kill(threading.main_thread().ident, signal.SIGINT)
            threading.Timer(0.3, release.set).start()

        previous = signal.signal(signal.SIGINT, signal.default_int_handler)
        try:
            threading.Timer(0.2, interrupt).start()
            with self.assertRaises(KeyboardInterrupt):
                _threads.run(task, groups, 3)
        finally:
            signal.signal(signal.SIGINT, previous)
            release.set()
        self.assertEqual(sorted(finished), sorted(started))
        self.assertEqual(len(started), 2)
        x = np.random.default_rng(36).standard_normal((6, 300))
        sos = scipy.signal.butter(2, 0.2, output="sos")
        with mock.patch.object(_run, "_GROUP_WORK", 1):
            assert_same_bits(self, tarquen.sosfilt(sos, x, workers=3), one_call(sos, x, -1))


class RefusedInput(unittest.TestCase):
    def test_bad_sos(self):
        x = np.ones(8)
        cases = [
            ("five columns", np.ones((2, 5)), ValueError, r"L-by-6 .* got shape \(2, 5\)$"),
            ("a section array", np.ones((5, 3)), ValueError, "goes to tarquen.cascade"),
            ("no sections", np.ones((0, 6)), ValueError, "at least one section"),
            ("three dimensions", np.ones((1, 2, 6)), ValueError, r"got shape \(1, 2, 6\)"),
            ("a0 not 1", [[1, 0, 0, 1, 0, 0], [1, 0, 0, 2, 0, 0]], ValueError,
             r"sos\[:, 3\] should be all ones.*row 1 has a0 = 2"),
            ("text", [["a"] * 6], TypeError, "sos must hold numbers"),
        ]
        for name, sos, error, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(error, message):
                    tarquen.sosfilt(sos, x)

    def test_bad_data_axis_zi_and_workers(self):
        sos = scipy.signal.butter(2, 0.2, output="sos")
        x = np.ones((3, 4))
        cases = [
            ("scalar data", dict(x=1.0), ValueError, "at least 1-D"),
            ("text data", dict(x=np.array(["a", "b"])), TypeError, "x must hold numbers"),
            # Object arrays go to scipy, which multiplies what they hold.
            ("objects that are not numbers", dict(x=np.array([1.0, None])), TypeError,
             "unsupported operand"),
            ("integers only", dict(sos=sos.astype(int), x=x.astype(int)), NotImplementedError,
             "not supported"),
            ("axis out of range", dict(axis=2), np.AxisError, "axis 2"),
            ("axis not an integer", dict(axis=1.0), TypeError, "axis must be an integer"),
            ("zi of another shape", dict(zi=np.zeros((1, 4, 2))), ValueError,
             r"Invalid zi shape.*must have shape \(1, 3, 2\), got \(1, 4, 2\)"),
            ("zi of text", dict(zi=np.full((1, 3, 2), "a")), TypeError, "zi must hold numbers"),
            ("no workers", dict(workers=0), ValueError, "must not be zero"),
            ("too few workers", dict(workers=-10**6), ValueError, "out of range"),
            ("fractional workers", dict(workers=1.5), TypeError, "workers must be an integer"),
            ("boolean workers", dict(workers=True), TypeError, "workers must be an integer"),
        ]
        for name, given, error, message in cases:
            with self.subTest(name):
                arguments = dict(sos=sos, x=x) | given
                with self.assertRaisesRegex(error, message):
                    tarquen.sosfilt(**arguments)


class WideInputs(unittest.TestCase):
    """Long double and object arrays, which double precision cannot hold: scipy's results, and a
    TypeError naming the dtype where scipy is not importable."""

    def cases(self):
        sos = scipy.signal.butter(4, 0.2, output="sos")
        x = np.random.default_rng(36).standard_normal((2, 40))
        wide = x.astype(np.longdouble)
        decimals = [Decimal(1), Decimal(2), Decimal(3)]
        return [
            ("long double data", "sosfilt", (sos, wide)),
            ("complex long double sections", "sosfilt", (sos.astype(np.clongdouble), x)),
            ("long double zi", "sosfilt",
             (sos, x, -1, np.ones((2, 2, 2), np.longdouble))),
            ("Decimal sections and data", "sosfilt",
             ([decimals + decimals], np.array(decimals))),
            ("sosfiltfilt of long double data", "sosfiltfilt", (sos, wide, -1, "even", 5)),
            ("sosfilt_zi of long double sections", "sosfilt_zi",
             (sos.astype(np.longdouble),)),
        ]

    def test_scipys_results(self):
        for name, function, arguments in self.cases():
            with self.subTest(name):
                try:
                    expected = getattr(scipy.signal, function)(*arguments)
                except Exception as error:  # numpy's linalg takes no long double
                    with self.assertRaises(type(error)):
                        getattr(tarquen, function)(*arguments)
                    continue
                result = getattr(tarquen, function)(*arguments)
                pairs = zip(result, expected) if isinstance(result, tuple) else [(result,
                                                                                   expected)]
                for got, wanted in pairs:
                    self.assertEqual(np.asarray(got).dtype, np.asarray(wanted).dtype)
                    np.testing.assert_array_equal(got, wanted)
        sos, x = scipy.signal.butter(2, 0.2, output="sos"), np.linspace(0, 1, 30, dtype="g")
        out = np.empty_like(x)
        self.assertIs(tarquen.sosfilt(sos, x, out=out), out)
        np.testing.assert_array_equal(out, scipy.signal.sosfilt(sos, x))
        with self.assertRaisesRegex(TypeError, "form='direct' computes in double precision"):
            tarquen.sosfilt(sos, x, form="direct")

    def test_without_scipy_a_type_error_names_the_dtype(self):
        hidden = {"scipy": None, "scipy.signal": None, "scipy.signal._signaltools": None}
        for name, function, arguments in self.cases():
            dtype = np.result_type(*(np.asarray(a) for a in arguments
                                     if not isinstance(a, (int, str))))
            with self.subTest(name), mock.patch.dict(sys.modules, hidden):
                with self.assertRaisesRegex(TypeError, f"cannot hold {dtype} values.*scipy"):
                    getattr(tarquen, function)(*arguments)


class Memory(unittest.TestCase):
    def test_dropped_results_and_copies_hold_no_memory(self):
        # Thirty 16 MiB results dropped, of every path that copies or converts on the way.
        sos = scipy.signal.butter(2, 0.1, output="sos")
        data = np.ones((2, 1 << 20))
        cases = [("channels, time", data, -1, None), ("time, channels", data.T.copy(), 0, None),
                 ("float32", data.astype(np.float32), -1, None),
                 ("complex", data * (1 + 1j) / 2, -1, None),
                 ("complex zi", data / 2, -1, np.ones((1, 2, 2)) * 1j)]
        for name, x, axis, zi in cases:
            with self.subTest(name):
                tracemalloc.start()
                try:
                    for _ in range(30):
                        y = tarquen.sosfilt(sos, x, axis=axis, zi=zi)
                        del y
                    held, peak = tracemalloc.get_traced_memory()
                finally:
                    tracemalloc.stop()
                self.assertLess(held, 1 << 20)
                self.assertLess(peak, 3 * x.size * 16 + (1 << 20))


if __name__ == "__main__":
    unittest.main()
