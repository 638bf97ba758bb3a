"""The stand-in host's placed planes: the next array a module call makes, of the placed shape
and complexity, is written into memory the program holds, once."""
import ctypes
import unittest

import numpy as np

import kelhost
import tarquen
from tarquen import _call


class PlacedPlanes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.kr, cls.kel, cls.place, cls.clear = _call._host()
        cls.module = tarquen._module.loaded()
        cls.sections = kelhost.HostArray(np.array([[0.5], [0.0], [1.0], [0.0], [0.0]]))

    def call(self, data):
        """kelCall on (sections, data), giving the result's handle and planes' addresses."""
        argument = kelhost.HostArray(data)
        arguments = (ctypes.c_void_p * 2)(self.sections._array, argument._array)
        slots = (ctypes.c_void_p * 1)()
        outcome = kelhost._Outcome()
        self.assertTrue(self.kel.kelCall(self.module._handle, 1, slots, 2, arguments,
                                         ctypes.byref(outcome)))
        result = slots[0]
        self.addCleanup(self.kr.krDestroyArray, result)
        return result, self.kr.krGetPr(result), self.kr.krGetPi(result)

    def test_the_next_matching_result_takes_the_planes_once(self):
        data = np.arange(8.0).reshape(4, 2)
        expected = tarquen.cascade(self.sections, data)
        for complex_ in (False, True):
            with self.subTest(complex=complex_):
                given = data * (1 + 1j) if complex_ else data
                planes = [np.full((4, 2), np.nan, order="F") for _ in range(1 + complex_)]
                addresses = [plane.ctypes.data for plane in planes] + [None]
                self.assertTrue(self.place(4, 2, int(complex_), addresses[0], addresses[1],
                                           True))
                # Argument arrays made outside the call never take the placement.
                self.assertTrue(self.kr.krIsComplex(kelhost.HostArray(given)._array)
                                == complex_)
                _, pr, pi = self.call(given)
                self.assertEqual((pr, pi), tuple(addresses[:2]))
                for plane in planes:
                    np.testing.assert_array_equal(plane, expected)
                # Used up: the next call's result is the host's own.
                _, again, _ = self.call(given)
                self.assertNotEqual(again, addresses[0])
                del planes  # the host never frees placed planes; numpy does

    def test_a_placement_of_another_shape_or_kind_waits(self):
        plane = np.zeros((3, 1), order="F")
        self.assertTrue(self.place(3, 1, 0, plane.ctypes.data, None, False))
        try:
            for shape_data in (np.ones((1, 3)), np.ones((3, 1)) * 1j):
                _, pr, _ = self.call(shape_data)
                self.assertNotEqual(pr, plane.ctypes.data)
            _, pr, _ = self.call(np.ones((3, 1)))
            self.assertEqual(pr, plane.ctypes.data)
        finally:
            self.clear()

    def test_refused_placements(self):
        memory = np.zeros(4)
        address = memory.ctypes.data
        for name, arguments in {
            "empty shape": (0, 4, 0, address, None),
            "no real plane": (2, 2, 0, None, None),
            "complex without an imaginary plane": (2, 2, 1, address, None),
            "real with an imaginary plane": (2, 2, 0, address, address),
            "more than memory can hold": (1 << 62, 8, 0, address, None),
        }.items():
            with self.subTest(name):
                self.assertFalse(self.place(*arguments, False))
        # A refused placement clears the one before it.
        self.assertTrue(self.place(2, 2, 0, address, None, False))
        self.assertFalse(self.place(0, 0, 0, address, None, False))
        _, pr, _ = self.call(np.ones((2, 2)))
        self.assertNotEqual(pr, address)


if __name__ == "__main__":
    unittest.main()
