"""The C library's scipy-row entry points (tarquenSosfilt*) against scipy.signal.sosfilt itself:
the same bits, results and zf, on scipy's own designs, real and complex, from zi and in pieces."""
import ctypes
import unittest

import numpy as np
import scipy.signal as signal

from tarquen._module import filter_library_path

_p, _n, _s = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_ssize_t


def _library():
    library = ctypes.CDLL(filter_library_path())
    library.tarquenSosfiltReal.argtypes = [_p, _n, _p, _p, _n, _n, _s, _s, _p]
    library.tarquenSosfiltComplex.argtypes = [_p, _p, _n, _p, _p, _p, _p, _n, _n, _s, _s, _p]
    return library


def _address(a):
    return a.ctypes.data


def sosfilt_rows(sos, x, zi):
    """x: (rows, channels), C order (row-major, channels interleaved); zi: scipy's (L, 2,
    channels) for axis 0. Returns y and zf as scipy would."""
    library = _library()
    rows, channels = x.shape
    L = sos.shape[0]
    # The library's state: channel c's 2·L doubles at 2·L·c, section k's (z1, z2) at 2k, 2k + 1.
    state = np.ascontiguousarray(np.transpose(zi, (2, 0, 1)))
    complex_case = np.iscomplexobj(sos) or np.iscomplexobj(x)
    if not complex_case:
        sos, x = np.ascontiguousarray(sos, float), np.ascontiguousarray(x, float)
        y = np.empty_like(x)
        code = library.tarquenSosfiltReal(_address(sos), L, _address(x), _address(y), rows,
                                          channels, channels, 1, _address(state))
        zf = state
    else:
        sos = np.asarray(sos, complex)
        planes = [np.ascontiguousarray(part) for part in (sos.real, sos.imag)]
        x = np.ascontiguousarray(x, complex)
        y = np.empty_like(x)
        halves = np.ascontiguousarray(np.stack([state.real, state.imag]))
        # Interleaved planes: the real part at the element, the imaginary part one double on.
        xp, yp = _address(x), _address(y)
        code = library.tarquenSosfiltComplex(_address(planes[0]), _address(planes[1]), L, xp,
                                             xp + 8, yp, yp + 8, rows, channels, 2 * channels, 2,
                                             _address(halves))
        zf = halves[0] + 1j * halves[1]
    if code:
        raise ValueError(code)
    return y, np.ascontiguousarray(np.transpose(zf, (1, 2, 0)))


def same_bits(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


class SosfiltRows(unittest.TestCase):
    designs = [signal.butter(4, 0.1, "highpass", output="sos"),
               signal.butter(2, 0.0001, output="sos"),
               signal.cheby1(6, 1, [0.2, 0.4], "bandpass", output="sos"),
               signal.ellip(9, 0.5, 70, 0.3, output="sos"),
               signal.bessel(12, 0.05, output="sos")]

    def test_scipys_bits_from_zi_in_one_call_and_in_pieces(self):
        random = np.random.default_rng(20)
        for sos in self.designs:
            for complex_case in (False, True):
                with self.subTest(sections=sos.shape[0], complex=complex_case):
                    x = random.standard_normal((997, 3)) + 1000.0
                    s = sos
                    if complex_case:
                        x = x + 1j * random.standard_normal(x.shape)
                        s = sos * np.exp(0.4j)
                        s[:, 3] = 1.0
                    zi = random.standard_normal((sos.shape[0], 2, 3))
                    if complex_case:
                        zi = zi + 1j * random.standard_normal(zi.shape)
                    expected, expected_zf = signal.sosfilt(s, x, axis=0, zi=zi)
                    y, zf = sosfilt_rows(s, x, zi)
                    self.assertTrue(same_bits(y, expected))
                    self.assertTrue(same_bits(zf, expected_zf))
                    first, zf_first = sosfilt_rows(s, x[:400], zi)
                    rest, zf_rest = sosfilt_rows(s, x[400:], zf_first)
                    self.assertTrue(same_bits(np.concatenate([first, rest]), expected))
                    self.assertTrue(same_bits(zf_rest, expected_zf))


if __name__ == "__main__":
    unittest.main()
