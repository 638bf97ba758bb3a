"""tarquen::Sosfilt in uneven blocks (filterObjectBlocks) against tarquen.sosfilt of the same
form on the whole signal, and its final state against tarquen.SosFilter's: the same bits, in
every form, for real and complex sections on real and complex data.

    filterObjectAgainstSosfilt.py PROGRAM"""
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal
import tarquen

program = sys.argv[1]
rng = np.random.default_rng(5)
channels, frames = 3, 1000
real_sos = np.concatenate([scipy.signal.tf2sos(*scipy.signal.iirnotch(50, 30, fs=1000)),
                           scipy.signal.butter(4, 40, fs=1000, output="sos")])
complex_sos = real_sos * np.exp(0.3j * np.array([0, 1, 2, 0, 1, 2]))
failures, compared = [], []
with tempfile.TemporaryDirectory() as folder:
    paths = [os.path.join(folder, name) for name in ("sos", "x", "y", "state")]
    for form in ("transposed", "direct", "exact"):
        for sections, data in (("real", "real"), ("real", "complex"), ("complex", "complex")):
            sos = complex_sos if sections == "complex" else real_sos
            x = rng.standard_normal((frames, channels))
            if data == "complex":
                x = x + 1j * rng.standard_normal((frames, channels))
            np.ascontiguousarray(sos).tofile(paths[0])
            x.tofile(paths[1])
            subprocess.run([program, form, sections, data, str(channels), *paths], check=True)
            y = np.fromfile(paths[2], dtype=x.dtype).reshape(x.shape)
            expected = tarquen.sosfilt(sos, x, axis=0, form=form)
            whole = tarquen.SosFilter(sos, axis=0, form=form)
            whole(x)
            # (L, 2, C), or (L, 4, C) in the exact form, as the C library lays it out: channel,
            # section, then the section's values; real parts, then imaginary ones.
            lines = np.ascontiguousarray(whole.state.transpose(2, 0, 1)).reshape(-1)
            state = np.concatenate([lines.real, lines.imag if lines.dtype.kind == "c"
                                    else np.zeros_like(lines)])
            got = np.fromfile(paths[3])
            case = f"{form} form, {sections} sections, {data} data"
            if not np.array_equal(y.view(np.uint64), expected.view(np.uint64)):
                failures.append(f"{case}: the result is not tarquen.sosfilt's bits")
            if not np.array_equal(got.view(np.uint64), state.view(np.uint64)):
                failures.append(f"{case}: the state is not tarquen.SosFilter's bits")
            compared.append(case)
            print(f"{case}: compared")
if failures:
    sys.exit("\n".join(failures))
print(f"{len(compared)} passed, 0 failed")
