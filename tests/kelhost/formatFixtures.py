#!/usr/bin/env python3
"""Files that numpy and Python's own audio modules write, for kelhost's format tests.

    formatFixtures.py save FOLDER
        writes FOLDER/NAME.npy with numpy.save for a set of dtypes, orders and shapes, and beside
        each FOLDER/NAME.txt: its rows and columns on the first line, then, in column-major
        order, every value as numpy converts it to float64 (or complex128), as float.hex() text
        (a complex value as two).

    formatFixtures.py check FILE ROWS COLUMNS COMPLEX [ORDER]
        loads FILE with numpy.load, checks its dtype (float64 or complex128, little-endian or, with
        ORDER ">", big-endian), shape and order, and checks that numpy.save of the same values in
        Fortran order writes the very same bytes; prints "same bytes". COLUMNS "-" is a 1-D
        array of ROWS values, and both "-" a 0-D one.

    formatFixtures.py loadtxt NPY TEXT DELIMITER
        loads NPY with numpy.load and TEXT with numpy.loadtxt in NPY's dtype, DELIMITER ("blank"
        for any blanks, "tab"), and prints "same bits" when every value of the two is the same.

    formatFixtures.py wav FILE
        reads FILE with scipy.io.wavfile and prints its sample rate on a line, then its values in
        the layout of the .txt files above.

    formatFixtures.py text FOLDER
        writes one matrix as np.savetxt writes it with every delimiter, with and without a line
        of names or a comment, and as Python's csv module writes it in the spreadsheet dialects,
        every file FOLDER/NAME.csv; FOLDER/expected.txt holds the matrix in the layout above.
        Also FOLDER/sos.txt, a scipy filter's sos as np.savetxt writes it, and
        FOLDER/sosColumns.txt, its sections as the module takes them (-a1, -a2, b0, b1, b2 in
        each column), in the layout above.

    formatFixtures.py sosfilt FOLDER
        writes scipy's sos of a real high-pass (FOLDER/real.npy, and FOLDER/real.txt as
        np.savetxt writes it) and of a complex band-pass (FOLDER/complex.npy), each also as the
        module's columns (FOLDER/realColumns.npy, FOLDER/complexColumns.npy); real data with an
        offset and complex data (FOLDER/data.npy, FOLDER/complexData.npy); and for every pair
        scipy.signal.sosfilt's result along the rows, FOLDER/SECTIONS_DATA.npy.

    formatFixtures.py exact FOLDER
        writes FOLDER/real.npy and FOLDER/complex.npy, the sos of formatFixtures.py sosfilt, with
        data of 2000 rows (FOLDER/data.npy, FOLDER/complexData.npy), and each one's result of the
        transposed recurrence on those doubles in 60-digit arithmetic, rounded to double, as
        FOLDER/real_data.npy and FOLDER/complex_complexData.npy.

    formatFixtures.py wave FILE
        reads FILE with Python's own wave module and prints its channels, sample width in bytes
        and sample rate on a line, then its frames' bytes in hexadecimal.

    formatFixtures.py makewave FILE CHANNELS WIDTH RATE HEX
        writes FILE with the wave module: the frames are the bytes HEX.
"""
import io
import sys
import warnings

import numpy as np


def values(dtype, count):
    """count values of dtype, with the extremes of each kind among them."""
    dtype = np.dtype(dtype)
    if dtype.kind == "b":
        return np.arange(count) % 3 == 1
    if dtype.kind in "iu":
        info = np.iinfo(dtype)
        base = [info.min, info.max, 0, 1, info.min + 1, info.max - 1]
        if dtype.kind == "i":
            base += [-1, -2]
        return np.array((base * count)[:count], dtype=dtype)
    if dtype.kind == "f":
        info = np.finfo(dtype)
        base = [0.5, -0.0, np.inf, -np.inf, np.nan, float(info.max), float(info.tiny),
                float(info.smallest_subnormal), -1.25e-3, 3.0]
        return np.array((base * count)[:count], dtype=dtype)
    real = values(np.dtype("f%d" % (dtype.itemsize // 2)), count)
    return (real + 1j * real[::-1]).astype(dtype)


def expectedText(array):
    column = np.asarray(array)
    rows = 1 if column.ndim == 0 else column.shape[0]
    columns = 1 if column.ndim < 2 else column.shape[1]
    flat = column.reshape(rows, columns).ravel(order="F")
    wide = flat.astype(np.complex128 if column.dtype.kind == "c" else np.float64)
    lines = ["%d %d" % (rows, columns)]
    for value in wide:
        if wide.dtype.kind == "c":
            lines.append("%s %s" % (float(value.real).hex(), float(value.imag).hex()))
        else:
            lines.append(float(value).hex())
    return "\n".join(lines) + "\n"


def save(folder):
    warnings.simplefilter("ignore")  # NaN and Inf in complex products, on purpose
    dtypes = ["|b1", "|i1", "|u1", "<i2", ">u2", ">i4", "<u4", "<i8", ">u8", "<f2", ">f2",
              "<f4", ">f4", "<f8", ">f8", "<c8", ">c16", "<c16"]
    for descr in dtypes:
        for order in "CF":
            array = np.array(values(descr, 12).reshape(3, 4), order=order)
            name = "%s_%s_%s" % ({"<": "le", ">": "be", "|": "na"}[descr[0]], descr[1:], order)
            np.save("%s/%s.npy" % (folder, name), array)
            with open("%s/%s.txt" % (folder, name), "w") as text:
                text.write(expectedText(array))
    shapes = {"oneD": values("<f8", 5), "zeroD": np.array(-2.5), "empty": np.zeros((0, 3)),
              "row": np.array([[1.0, 2.0, 3.0]]), "oneDcomplex": values("<c16", 4)}
    for name, array in shapes.items():
        np.save("%s/%s.npy" % (folder, name), array)
        with open("%s/%s.txt" % (folder, name), "w") as text:
            text.write(expectedText(array))


def check(path, rows, columns, isComplex, order="<"):
    with open(path, "rb") as file:
        ours = file.read()
    array = np.load(io.BytesIO(ours))
    assert array.dtype.str == order + ("c16" if isComplex else "f8"), array.dtype.str
    shape = tuple(int(size) for size in (rows, columns) if size != "-")
    assert array.shape == shape, array.shape
    assert array.flags["F_CONTIGUOUS"]
    theirs = io.BytesIO()
    np.save(theirs, array if array.ndim == 0 else np.asfortranarray(array))  # () stays ()
    assert theirs.getvalue() == ours, (theirs.getvalue()[:128], ours[:128])
    print("same bytes")


def loadtxt(npy, text, delimiter):
    expected = np.load(npy)
    delimiter = {"blank": None, "tab": "\t"}.get(delimiter, delimiter)
    read = np.loadtxt(text, dtype=expected.dtype, delimiter=delimiter, ndmin=2)
    assert read.shape == expected.shape, (read.shape, expected.shape)
    assert np.array_equal(np.ascontiguousarray(read).view(np.uint64),
                          np.ascontiguousarray(expected).view(np.uint64)), (read, expected)
    print("same bits")


def wav(path):
    import scipy.io.wavfile
    rate, samples = scipy.io.wavfile.read(path)
    print(rate)
    sys.stdout.write(expectedText(samples))


def text(folder):
    import csv
    import scipy.signal
    matrix = np.random.default_rng(7).standard_normal((4, 3)) * [1, 1e-300, 1e300]
    matrix[0, 0], matrix[1, 1], matrix[2, 2], matrix[3, 0] = -0.0, np.inf, -np.inf, 0.1
    names = ["Time (s)", "Left", "Right"]
    for name, delimiter in [("space", " "), ("comma", ","), ("semicolon", ";"), ("tab", "\t")]:
        path = "%s/savetxt_%s" % (folder, name)
        np.savetxt(path + ".csv", matrix, delimiter=delimiter)
        np.savetxt(path + "_comment.csv", matrix, delimiter=delimiter, header="made by numpy")
        if delimiter != " ":
            np.savetxt(path + "_names.csv", matrix, delimiter=delimiter,
                       header=delimiter.join(names), comments="")
    dialects = {"excel": {}, "excel_tab": {"dialect": "excel-tab"},
                "quote_all": {"quoting": csv.QUOTE_ALL},
                "quote_nonnumeric": {"quoting": csv.QUOTE_NONNUMERIC},
                "semicolon": {"delimiter": ";"}}
    for name, options in dialects.items():
        with open("%s/csv_%s_names.csv" % (folder, name), "w", newline="") as file:
            writer = csv.writer(file, **options)
            writer.writerow(names)
            writer.writerows(matrix.tolist())
    with open("%s/expected.txt" % folder, "w") as file:
        file.write(expectedText(matrix))
    sos = scipy.signal.butter(4, [0.1, 0.3], btype="bandpass", output="sos")
    np.savetxt("%s/sos.txt" % folder, sos)
    columns = np.stack([-sos[:, 4], -sos[:, 5], sos[:, 0], sos[:, 1], sos[:, 2]])
    with open("%s/sosColumns.txt" % folder, "w") as file:
        file.write(expectedText(columns))


def designs():
    """A real high-pass and a complex band-pass, as scipy's sos."""
    import scipy.signal
    real = scipy.signal.butter(2, 0.01, btype="highpass", fs=1000, output="sos")
    # The band-pass turned round the unit circle: poles and zeros at angle theta further on.
    band = scipy.signal.butter(2, [50, 80], btype="bandpass", fs=1000, output="sos")
    turn = np.exp(0.7j * np.arange(3))
    complexSos = np.hstack([band[:, :3] * turn, band[:, 3:] * turn])
    return real, complexSos


def offsetData(rows):
    """Real data with an offset, and complex data of it."""
    random = np.random.default_rng(11)
    data = random.standard_normal((rows, 2)) + 5
    return data, data + 1j * random.standard_normal((rows, 2))


def sosfilt(folder):
    import scipy.signal
    real, complexSos = designs()
    data, complexData = offsetData(5000)
    for name, sos in [("real", real), ("complex", complexSos)]:
        np.save("%s/%s.npy" % (folder, name), sos)
        columns = np.stack([-sos[:, 4], -sos[:, 5], sos[:, 0], sos[:, 1], sos[:, 2]])
        np.save("%s/%sColumns.npy" % (folder, name), columns)
        for dataName, values in [("data", data), ("complexData", complexData)]:
            np.save("%s/%s_%s.npy" % (folder, name, dataName),
                    scipy.signal.sosfilt(sos, values, axis=0))
    np.savetxt("%s/real.txt" % folder, real)
    np.save("%s/data.npy" % folder, data)
    np.save("%s/complexData.npy" % folder, complexData)


def exact(folder):
    import mpmath
    mpmath.mp.dps = 60
    real, complexSos = designs()
    data, complexData = offsetData(2000)
    for name, sos, dataName, values in [("real", real, "data", data),
                                        ("complex", complexSos, "complexData", complexData)]:
        np.save("%s/%s.npy" % (folder, name), sos)
        np.save("%s/%s.npy" % (folder, dataName), values)
        make = mpmath.mpc if values.dtype.kind == "c" else mpmath.mpf
        rows = [[make(complex(c)) if values.dtype.kind == "c" else make(float(c.real))
                 for c in row] for row in sos]
        result = np.empty_like(values)
        for column in range(values.shape[1]):
            signal = [make(v) for v in values[:, column]]
            for b0, b1, b2, _, a1, a2 in rows:
                z1 = z2 = make(0)
                for n, x in enumerate(signal):
                    y = b0 * x + z1
                    z1 = b1 * x - a1 * y + z2
                    z2 = b2 * x - a2 * y
                    signal[n] = y
            result[:, column] = [complex(v) if values.dtype.kind == "c" else float(v)
                                 for v in signal]
        np.save("%s/%s_%s.npy" % (folder, name, dataName), result)


def readWave(path):
    import wave
    with wave.open(path, "rb") as file:
        print(file.getnchannels(), file.getsampwidth(), file.getframerate())
        print(file.readframes(file.getnframes()).hex())


def makeWave(path, channels, width, rate, frames):
    import wave
    with wave.open(path, "wb") as file:
        file.setnchannels(int(channels))
        file.setsampwidth(int(width))
        file.setframerate(int(rate))
        file.writeframes(bytes.fromhex(frames))


if __name__ == "__main__":
    if sys.argv[1] == "wave":
        readWave(sys.argv[2])
    elif sys.argv[1] == "makewave":
        makeWave(*sys.argv[2:7])
    elif sys.argv[1] == "save":
        save(sys.argv[2])
    elif sys.argv[1] == "wav":
        wav(sys.argv[2])
    elif sys.argv[1] == "text":
        text(sys.argv[2])
    elif sys.argv[1] == "exact":
        exact(sys.argv[2])
    elif sys.argv[1] == "sosfilt":
        sosfilt(sys.argv[2])
    elif sys.argv[1] == "loadtxt":
        loadtxt(*sys.argv[2:5])
    else:
        check(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] == "1", *sys.argv[6:7])
