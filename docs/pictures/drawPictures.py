#!/usr/bin/env python3
"""Draws the pictures of the README and docs/ from what the programs printed or saved.

    /usr/bin/python3 docs/pictures/drawPictures.py --filtered build/filtered.txt

draws both into docs/pictures.

example.png: the main job's input (examples/signal.txt) and its actual output (the text matrix
kelhost wrote, --filtered) per channel, their spectra, and the frequency response of the shipped
cascade (examples/sections.txt).
benchmark.png: nanoseconds per sample and section against the cascade length L for tarquen's
kernels and the plain one-section loop, from a saved run of benchCascade
(--benchmark_out=F --benchmark_out_format=json), and for scipy.signal.sosfilt, from a saved run of
timeSosfilt.py; by default the runs committed beside this script. The example is left out
when --filtered is not given.
"""
import argparse
import json
import pathlib
import statistics

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import matplotlib.ticker  # noqa: E402
import numpy as np  # noqa: E402
import scipy.signal  # noqa: E402

here = pathlib.Path(__file__).resolve().parent
root = here.parent.parent


def readMatrix(path):
    """A text matrix as kelhost reads and writes it: '#' comments, spaces, tabs or commas."""
    rows = []
    try:
        text = pathlib.Path(path).read_text()
    except OSError as error:
        raise SystemExit(f"drawPictures: {path}: {error.strerror}") from None
    for line in text.splitlines():
        line = line.split("#", 1)[0].replace(",", " ").split()
        if line:
            try:
                rows.append([float(v) for v in line])
            except ValueError:
                raise SystemExit(f"drawPictures: {path}: not a real text matrix") from None
    if not rows or len({len(r) for r in rows}) != 1:
        raise SystemExit(f"drawPictures: {path}: not a real text matrix")
    return np.array(rows)


def sosFromSections(sections):
    """The 5-by-L columns (c0, c1, c2, c3, c4) as scipy's rows [b0, b1, b2, 1, -c0, -c1]."""
    c0, c1, c2, c3, c4 = sections
    return np.stack([c2, c3, c4, np.ones_like(c0), -c0, -c1], axis=1)


def drawExample(signal, sections, filtered, rate, window, out):
    x, y = readMatrix(signal), readMatrix(filtered)
    if x.shape != y.shape:
        raise SystemExit(f"drawPictures: {filtered} is {y.shape[0]}-by-{y.shape[1]}, "
                         f"the signal {x.shape[0]}-by-{x.shape[1]}")
    sos = sosFromSections(readMatrix(sections))
    t = np.arange(x.shape[0]) / rate
    shown = (t >= window[0]) & (t < window[1])
    channels = x.shape[1]

    figure = plt.figure(figsize=(11, 2.4 * max(channels, 3)), constrained_layout=True)
    grid = figure.add_gridspec(max(channels, 3), 2, width_ratios=[1.6, 1])
    for k in range(channels):
        axes = figure.add_subplot(grid[k, 0])
        axes.plot(t[shown], x[shown, k], color="0.7", lw=0.8, label="input")
        axes.plot(t[shown], y[shown, k], color=f"C{k}", lw=1.6, label="kelhost's output")
        axes.set_ylabel(f"channel {k + 1}")
        axes.legend(loc="upper right", fontsize=8)
        if k == channels - 1:
            axes.set_xlabel("time (s)")

    response = figure.add_subplot(grid[0, 1])
    f, h = scipy.signal.sosfreqz(sos, worN=4096, fs=rate)
    response.plot(f, 20 * np.log10(np.maximum(np.abs(h), 1e-12)), color="k")
    response.set_ylim(-100, 5)
    response.set_ylabel("gain (dB)")
    response.set_title("the cascade's response", fontsize=10)

    spectra = figure.add_subplot(grid[1:, 1], sharex=response)
    for data, colour, label in ((x, "0.6", "input"), (y, "C0", "output")):
        f, p = scipy.signal.welch(data, fs=rate, nperseg=1024, axis=0)
        spectra.semilogy(f, p.mean(axis=1), color=colour, label=label)
    spectra.set_xlabel("frequency (Hz)")
    spectra.set_ylabel("power per Hz, mean of channels")
    spectra.set_title("spectra of the input and of kelhost's output", fontsize=10)
    spectra.legend(fontsize=8)
    spectra.set_ylim(bottom=1e-9)
    response.set_xlim(0, min(rate / 2, 250))
    figure.suptitle(f"{pathlib.Path(signal).name} through {pathlib.Path(sections).name} "
                    f"({sos.shape[0]} sections), {window[0]:g}–{window[1]:g} s shown")
    figure.savefig(out, dpi=90)
    plt.close(figure)


def benchmarkTimes(path):
    """{(kind, way, C): {L: ns per sample·section}} from Google Benchmark's JSON, medians.

    Names are read as '/'-separated parts: the first two the kind and the way, then 'C:n' and
    'L:n' in any order; a case without both is ignored. The figure is the inverted-rate counter
    per sample and section where there is one, else real time over the items processed and L."""
    runs = json.loads(pathlib.Path(path).read_text())["benchmarks"]
    perCase = {}
    for run in runs:
        if run.get("run_type") == "aggregate" or run.get("error_occurred"):
            continue
        parts = run.get("run_name", run["name"]).split("/")
        keys = dict(p.split(":", 1) for p in parts[2:] if ":" in p)
        if len(parts) < 2 or "C" not in keys or "L" not in keys:
            continue
        L = int(keys["L"])
        counter = next((v for k, v in run.items() if k.startswith("t/") and "section" in k), None)
        if counter is not None:
            ns = counter * 1e9
        elif run.get("items_per_second"):
            ns = 1e9 / run["items_per_second"] / L
        else:
            continue
        perCase.setdefault((parts[0], parts[1], int(keys["C"])), {}).setdefault(L, []).append(ns)
    return {case: {L: statistics.median(v) for L, v in sorted(byL.items())}
            for case, byL in perCase.items()}


def drawBenchmark(benchmark, sosfilt, columns, out):
    times = benchmarkTimes(benchmark)
    figure, axes = plt.subplots(figsize=(8, 4.8), constrained_layout=True)
    lines = [("real", "kernel", "tarquen, real", "C0", "o-"),
             ("split", "kernel", "tarquen, complex data", "C1", "s-"),
             ("complex", "kernel", "tarquen, complex sections", "C2", "^-"),
             ("real", "plain", "plain loop, real", "0.4", "o--")]
    drawn = 0
    for kind, way, label, colour, style in lines:
        byL = times.get((kind, way, columns))
        if byL:
            axes.plot(list(byL), list(byL.values()), style, color=colour, label=label)
            drawn += 1
    if sosfilt:
        saved = json.loads(pathlib.Path(sosfilt).read_text())
        for kind, label, colour in (("real", "real", "C0"), ("split", "complex data", "C1"),
                                    ("complex", "complex sections", "C2")):
            cases = sorted((c["sections"], c["ns_per_sample_section"]) for c in saved["cases"]
                           if c.get("kind") == kind and c.get("columns", 1) == columns)
            if cases:
                axes.plot(*zip(*cases), "d:", color=colour,
                          label=f"scipy.signal.sosfilt {saved.get('scipy', '')}, {label}")
                drawn += 1
    if not drawn:
        raise SystemExit(f"drawPictures: {benchmark}: no kernel or plain-loop case for C = {columns}")
    axes.set_xscale("log", base=2)
    axes.set_yscale("log")
    axes.set_yticks([0.5, 1, 2, 4, 8, 16], ["0.5", "1", "2", "4", "8", "16"])
    axes.yaxis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    axes.set_xlabel("sections L")
    axes.set_ylabel("ns per sample·section (lower is faster)")
    axes.set_title(f"2^20 samples a channel, C = {columns}; medians of the saved runs")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(fontsize=8, ncol=2)
    figure.savefig(out, dpi=90)
    plt.close(figure)


def printTable(benchmark, sosfilt, columns):
    """The README's speed table: one line per workload, from the same saved results."""
    times = benchmarkTimes(benchmark)
    saved = json.loads(pathlib.Path(sosfilt).read_text())["cases"] if sosfilt else []
    scipyTimes = {(c["kind"], c["sections"]): c["ns_per_sample_section"] for c in saved
                  if c.get("columns", 1) == columns}
    print("| workload | L | tarquen | plain loop | sosfilt | over the plain loop | over sosfilt |")
    print("|---|---|---|---|---|---|---|")
    names = {"real": "real data, real sections", "split": "complex data, real sections",
             "complex": "complex data, complex sections"}
    for kind, name in names.items():
        ours, plain = times.get((kind, "kernel", columns), {}), times.get((kind, "plain", columns), {})
        for L in (1, 4, 16):
            if L not in ours:
                continue
            theirs = scipyTimes.get((kind, L))
            cells = [f"{ours[L]:.2f}", f"{plain[L]:.2f}" if L in plain else "–",
                     f"{theirs:.2f}" if theirs else "–",
                     f"{plain[L] / ours[L]:.1f}×" if L in plain else "–",
                     f"{theirs / ours[L]:.1f}×" if theirs else "–"]
            print(f"| {name} | {L} | " + " | ".join(cells) + " |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--filtered", help="the main job's output, as kelhost wrote it")
    parser.add_argument("--signal", default=root / "examples/signal.txt")
    parser.add_argument("--sections", default=root / "examples/sections.txt")
    parser.add_argument("--rate", type=float, default=1000.0, help="samples per second")
    parser.add_argument("--window", type=float, nargs=2, default=(1.0, 2.0),
                        help="seconds of the signal to show")
    parser.add_argument("--benchmark", default=here / "benchCascade.json",
                        help="benchCascade's saved JSON results (default: the committed run)")
    parser.add_argument("--sosfilt", default=here / "sosfilt.json",
                        help="timeSosfilt.py's saved results (default: the committed run)")
    parser.add_argument("--columns", type=int, default=1)
    parser.add_argument("--out", default=here, help="folder for the PNG files")
    parser.add_argument("--table", action="store_true",
                        help="also print the speed table (ns per sample·section) as Markdown")
    options = parser.parse_args()
    out = pathlib.Path(options.out)
    if options.filtered:
        drawExample(options.signal, options.sections, options.filtered, options.rate,
                    options.window, out / "example.png")
        print(f"wrote {out / 'example.png'}")
    if options.benchmark:
        drawBenchmark(options.benchmark, options.sosfilt, options.columns, out / "benchmark.png")
        print(f"wrote {out / 'benchmark.png'}")
        if options.table:
            printTable(options.benchmark, options.sosfilt, options.columns)


if __name__ == "__main__":
    main()
