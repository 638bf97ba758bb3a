#!/usr/bin/env python3
"""Writes the seed corpora of fuzzNpy and fuzzWav into fuzz/corpus/npy and fuzz/corpus/wav: small
.npy files of every dtype kind, both orders and byte orders, 0 to 3 dimensions and versions 1.0
to 3.0, a few malformed ones, and small WAV files of integer and float samples. Each file is
named by the SHA-1 of its bytes.

    /usr/bin/python3 fuzz/corpus/makeFormatSeeds.py
"""
import hashlib
import io
import os
import struct
import wave

import numpy as np
from numpy.lib import format as npyformat


def npySeeds():
    for descr in ["|b1", "|i1", "<u2", ">i4", "<u8", "<f2", ">f4", "<f8", "<c8", ">c16"]:
        for order in "CF":
            array = np.array(np.arange(6).reshape(2, 3), dtype=descr, order=order)
            stream = io.BytesIO()
            np.save(stream, array)
            yield stream.getvalue()
    for array in [np.array(1.5), np.arange(4.0), np.zeros(0), np.zeros((0, 2)),
                  np.zeros((2, 1, 2))]:
        stream = io.BytesIO()
        np.save(stream, array)
        yield stream.getvalue()
    for version in [(2, 0), (3, 0)]:
        stream = io.BytesIO()
        npyformat.write_array(stream, np.arange(3.0), version=version)
        yield stream.getvalue()
    header = b"{'descr': '<f8', 'fortran_order': False, 'shape': (4,), }\n"
    prefix = b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header))
    yield prefix + header + struct.pack("<3d", 1, 2, 3)  # data too short
    yield prefix[:9]  # cut inside the header length
    yield prefix + header.replace(b"'<f8'", b"[('a', '<f8')]")


def wavSeeds():
    for width, channels in [(1, 1), (2, 2), (3, 1), (4, 2)]:
        stream = io.BytesIO()
        with wave.open(stream, "wb") as sound:
            sound.setnchannels(channels)
            sound.setsampwidth(width)
            sound.setframerate(8000)
            sound.writeframes(bytes(range(width * channels * 3)))
        yield stream.getvalue()
    for bits, code in [(32, "f"), (64, "d")]:
        samples = struct.pack("<4" + code, 0.5, -1.0, 0.25, 2.0)
        fmt = struct.pack("<HHIIHH", 3, 2, 44100, 44100 * 2 * bits // 8, 2 * bits // 8, bits)
        body = b"WAVEfmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
            struct.pack("<I", len(samples)) + samples
        yield b"RIFF" + struct.pack("<I", len(body)) + body


def store(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for seed in seeds:
        with open(os.path.join(folder, hashlib.sha1(seed).hexdigest()), "wb") as file:
            file.write(seed)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    store(os.path.join(here, "npy"), npySeeds())
    store(os.path.join(here, "wav"), wavSeeds())
