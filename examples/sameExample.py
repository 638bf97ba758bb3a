"""Checks that the committed example files are what makeExample.py writes.

    sameExample.py FOLDER

compares FOLDER/signal.txt and FOLDER/sections.txt, as makeExample.py wrote them on this machine,
with the committed files beside this script. The design and the signal go through the C
library's sine, cosine and the eigenvalue routine of numpy's LAPACK, whose last bit can differ
from one processor to another; so the files must have the same shape and every value must lie
within a few units in the last place of the committed one. The committed files, not the script,
are what the main job reads.
"""
import pathlib
import sys

import numpy as np

ULPS = 4


def main(folder):
    here = pathlib.Path(__file__).parent
    for name in ("signal.txt", "sections.txt"):
        made = np.loadtxt(pathlib.Path(folder) / name, ndmin=2)
        committed = np.loadtxt(here / name, ndmin=2)
        if made.shape != committed.shape:
            sys.exit("%s: the script writes a %s matrix, the committed file is %s"
                     % (name, made.shape, committed.shape))
        apart = np.abs(made - committed) / np.spacing(np.abs(committed))
        worst = np.unravel_index(np.argmax(apart), apart.shape)
        if apart[worst] > ULPS:
            sys.exit("%s: row %d, column %d is %r, the committed file has %r"
                     % (name, worst[0] + 1, worst[1] + 1, made[worst], committed[worst]))


if __name__ == "__main__":
    main(sys.argv[1])
