#!/usr/bin/env python3
"""Runs the benchmarks and writes the performance table into docs/performance.md.

    /usr/bin/python3 bench/performanceTable.py [--build build] [--cpu N] [--workers-cpus LIST]
        [--quick] [--dry-run]

One table of every case the performance work covers, each row against the limit that binds it on
this machine (printMachineLimits): the chain limit (one section's recurrence over the chains in
flight, channels x sections), the multiply limit (the products of a sample·section on the widest
multiply units) or a copy of the same data, whichever is longest. The rows come from
benchCascade (the kernels, saved as docs/pictures/benchCascade.json), docs/pictures/timeSosfilt.py
(scipy beside the kernels, saved as docs/pictures/sosfilt.json), benchChannels (few and many
channels, the forms), benchStereoBlocks (64-frame stereo blocks from C) and bench/bench_table.py
(small Python calls, fresh results); drawPictures.py redraws docs/pictures/benchmark.png. Every run
is pinned to core N with taskset when --cpu is given, the workers case to LIST (N and N + 1 unless
said). The table replaces what lies between the two marker lines of docs/performance.md, with the
date, the machine and the commands; --dry-run prints it instead. About three minutes on an idle
core; --quick (about a minute: few rounds, scipy's saved run, nothing written) checks that every
part runs.
"""
import argparse
import datetime
import json
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "performance.md"
BEGIN = "<!-- performance table: begin (bench/performanceTable.py writes what follows) -->"
END = "<!-- performance table: end -->"
PYTHON = "/usr/bin/python3"
SAVED_CASCADE = "docs/pictures/benchCascade.json"
SAVED_SCIPY = "docs/pictures/sosfilt.json"

# Real products a sample·section: five a plane of real coefficients, four for each of the five
# complex ones; the exact form's step does 30 a plane on AVX (31 on the other paths).
PRODUCTS = {"real": 5, "split": 10, "complex": 20}
EXACT_PRODUCTS = 30
KINDS = {"real": "real", "split": "complex data, real sections",
         "complex": "complex data, complex sections"}


def run(command, cpus, capture=True):
    if cpus is not None:
        command = ["taskset", "-c", cpus] + command
    print("+", " ".join(command), file=sys.stderr, flush=True)
    env = dict(os.environ, PYTHONPATH=str(ROOT / options.build / "python"))
    done = subprocess.run(command, cwd=ROOT, env=env, check=True, text=True,
                          stdout=subprocess.PIPE if capture else None)
    return done.stdout


def records(printed):
    return [json.loads(line) for line in printed.splitlines() if line.startswith("{")]


def shown(command):
    return " ".join(c if not re.search(r"[*'^|()$]", c) else f"'{c}'" for c in command)


class Limits:
    """The least time a sample·section could take, and what sets it, from the machine's
    measured limits (the table's mirror of kernelLimit in machineLimits.h)."""

    def __init__(self, measured):
        self.m = measured

    def __call__(self, kind, form, rows, columns, sections, workers=1):
        recurrence = "direct" if form == "direct" else "transposed"
        chain = (self.m["chain_ns"][recurrence]["complex" if kind == "complex" else "real"]
                 / (columns * sections))
        products = (PRODUCTS[kind] if form != "exact"
                    else EXACT_PRODUCTS * (2 if kind == "split" else 1))
        rate = max(self.m["products_per_ns"].values())
        planes = 1 if kind == "real" else 2
        copy = planes * self.m["copy_ns_per_double"][str(rows * columns)] / sections
        ns, binds = max((chain, "chain"), (products / rate, "multiply"), (copy, "copy"))
        return ns / workers, binds


def timeText(ns):
    if ns < 1e3:
        return f"{ns:.0f} ns"
    return f"{ns / 1e3:.2f} µs" if ns < 1e6 else f"{ns / 1e6:.2f} ms"


class Table:
    HEADER = ["case", "time a call", "ns a sample·section", "limit ns", "binds", "× limit",
              "beside", "target"]

    def __init__(self, limits):
        self.limits, self.lines = limits, []

    def group(self, title):
        self.lines.append(f"| **{title}** |" + " |" * (len(self.HEADER) - 1))

    def row(self, what, ns, kind, form, rows, columns, sections, passes=1, workers=1,
            beside="", target=""):
        """ns: a call's time, which filters rows x columns samples through sections, passes
        times."""
        perUnit = ns / (rows * columns * sections * passes)
        limit, binds = self.limits(kind, form, rows, columns, sections, workers)
        self.lines.append("| " + " | ".join([what, timeText(ns), f"{perUnit:.3f}", f"{limit:.3f}",
                                             binds, f"{perUnit / limit:.2f}×", beside, target])
                          + " |")

    def markdown(self):
        return ["| " + " | ".join(self.HEADER) + " |", "|" + "---|" * len(self.HEADER)] + self.lines


def cascadeTimes(path):
    """{(kind, way, C, L, R): median seconds a call} from Google Benchmark's JSON."""
    perCase = {}
    for entry in json.loads(pathlib.Path(path).read_text())["benchmarks"]:
        if entry.get("run_type") != "iteration" or entry.get("error_occurred"):
            continue
        kind, way, *rest = entry["run_name"].split("/")
        keys = dict(part.split(":", 1) for part in rest if ":" in part)
        key = (kind, way, int(keys["C"]), int(keys["L"]), int(keys.get("R", 1 << 20)))
        scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[entry["time_unit"]]
        perCase.setdefault(key, []).append(entry["real_time"] * scale)
    return {key: statistics.median(v) for key, v in perCase.items()}


def ratio(a, b):
    return f"{a / b:.2f}"


def kernelRows(table, cascade, scipy):
    R = 1 << 20
    for kind in ("real", "split", "complex"):
        for L in (1, 4, 16):
            kernel, plain = cascade[(kind, "kernel", 1, L, R)], cascade[(kind, "plain", 1, L, R)]
            beside = f"plain loop / this {ratio(plain, kernel)}"
            sosfilt = scipy.get((kind, L))
            if sosfilt is not None:
                beside += f"; scipy sosfilt / this {ratio(sosfilt * R * L * 1e-9, kernel)}"
            table.row(f"{KINDS[kind]}, L = {L}", kernel * 1e9, kind, "direct", R, 1, L,
                      beside=beside)


def channelRows(table, channels):
    def find(**keys):
        return next(r for r in channels if all(r[k] == v for k, v in keys.items()))

    table.group("Few channels: the C library, (10^6, C) along axis 0 (interleaved) and along "
                "time (planar), scipy's form, then the direct and the exact form")
    for form in ("transposed", "direct", "exact"):
        for C in (2, 3):
            for L in (1, 4):
                for layout in ("interleaved", "planar"):
                    r = find(group="few", form=form, columns=C, sections=L, layout=layout)
                    label = f"C = {C}, L = {L}, {layout}"
                    if form == "exact":
                        # Against the exact form's own chain: one channel's ns a
                        # sample·section through as many sections, over the channels (the same
                        # rows through C channels in the time of one call on one).
                        alone = find(group="exact", form="exact", columns=1, sections=L)
                        table.row(f"exact, {label}", r["ns"], "real", "exact", r["rows"], C, L,
                                  beside=f"× one channel's ÷ C {ratio(r['ns'], alone['ns'])}",
                                  target="≤ 1.3× one channel's ÷ C" if L == 1 else "")
                    else:
                        table.row(label if form == "transposed" else f"{form}, {label}",
                                  r["ns"], "real", form, r["rows"], C, L, target="≤ 1.3× limit")
    table.group("Many channels, few sections: the C library, scipy's form, 2^16 samples a "
                "channel")
    for kind in ("real", "split"):
        for C in (8, 16, 64):
            for L in (1, 2):
                for layout in ("interleaved", "planar"):
                    r = find(group="many", form="transposed", kind=kind, columns=C, sections=L,
                             layout=layout)
                    table.row(f"{KINDS[kind]}, C = {C}, L = {L}, {layout}", r["ns"], kind,
                              "transposed", r["rows"], C, L, target="≤ 1.5× limit")
    return find


def stereoRows(table, stereo):
    table.group("Real-time blocks from C: 64-frame stereo blocks, interleaved, the state "
                "carried, tarquenSosfiltReal")
    for L in (1, 2, 4, 8):
        ways = {r["way"]: r for r in stereo if r["sections"] == L}
        blocks = ways["blocks"]["ns"]
        beside = (f"plain -O3 loop / this {ratio(ways['plain']['ns'], blocks)}; this / one long "
                  f"call's 64 frames {ratio(blocks, ways['oneCall']['ns'])}")
        table.row(f"L = {L}", blocks, "real", "transposed", 64, 2, L, beside=beside,
                  target="plain / this ≥ 1.5; this / one call ≤ 1.15")


def smallRows(table, small):
    table.group("Small Python calls: one channel of 1,000 samples, L = 4")
    by = {r["what"]: r for r in small}

    def row(what, label, beside="", target=""):
        r = by[what]
        table.row(label, r["us"] * 1e3, "real", "transposed", r["rows"], r["columns"],
                  r["sections"], r["passes"], beside=beside, target=target)

    whole = by["sosfilt"]["us"]
    beside = f"this / kernel alone {ratio(whole, by['kernel alone']['us'])}"
    if "numba loop" in by:
        beside += f"; numba / this {ratio(by['numba loop']['us'], whole)}"
    beside += f"; scipy / this {ratio(by['scipy']['us'], whole)}"
    row("sosfilt", "`tarquen.sosfilt`, a new result", beside,
        "this / kernel alone ≤ 1.5; numba / this > 1")
    row("sosfilt out=", "`tarquen.sosfilt`, `out=`",
        f"this / a new result {ratio(by['sosfilt out=']['us'], whole)}", "this / new ≤ 1")
    row("kernel alone", "the kernel alone: `tarquenSosfiltReal` through ctypes")
    if "numba loop" in by:
        row("numba loop", "a numba `@njit` loop of the same arithmetic"
            + ("" if by["numba loop"]["bits"] else " (not the same bits)"))
    row("scipy", "`scipy.signal.sosfilt`")
    row("sosfiltfilt", "`tarquen.sosfiltfilt`",
        f"this / its two passes {ratio(by['sosfiltfilt']['us'], by['two passes']['us'])}",
        "this / two passes ≤ 2")
    row("two passes", "its two passes: `tarquen.sosfilt` forwards and back, with `zi`")
    block, call = by["SosFilter block"]["us"], by["C call on the block"]["us"]
    row("SosFilter block", "`tarquen.SosFilter` on a (64, 2) block along axis 0",
        f"this − the C call {block - call:.2f} µs", "this − C call ≤ 3 µs")
    row("C call on the block", "the C call on that block, through ctypes")


def freshRows(table, fresh):
    table.group("Fresh results: (8, R) along time, L = 4, a new result beside `out=`")
    for mib in sorted({r["mib"] for r in fresh}):
        for workers in sorted({r["workers"] for r in fresh}):
            ways = {r["what"]: r for r in fresh if r["mib"] == mib and r["workers"] == workers}
            for what in ("new result", "out="):
                r = ways[what]
                extra = {}
                if what == "new result":
                    extra = dict(beside=f"this / out= {ratio(r['us'], ways['out=']['us'])}",
                                 target="this / out= ≤ 1.15")
                table.row(f"{mib} MiB, {workers} worker{'s' if workers > 1 else ''}, {what}",
                          r["us"] * 1e3, "real", "transposed", r["rows"], r["columns"],
                          r["sections"], workers=workers, **extra)


def formRows(table, find, cascade):
    table.group("The forms: the direct form beside the transposed on many channels (2^16 samples "
                "a channel)")
    for C in (8, 16, 64):
        for L in (1, 2):
            for layout in ("interleaved", "planar"):
                direct = find(group="many", form="direct", kind="real", columns=C, sections=L,
                              layout=layout)
                transposed = find(group="many", form="transposed", kind="real", columns=C,
                                  sections=L, layout=layout)
                table.row(f"direct, C = {C}, L = {L}, {layout}", direct["ns"], "real", "direct",
                          direct["rows"], C, L,
                          beside=f"this / transposed {ratio(direct['ns'], transposed['ns'])}",
                          target="this / transposed ≤ 1")
    table.group("The forms: the exact form beside the transposed, 10^6 samples a channel, "
                "columns × sections")
    for C, L in ((1, 1), (1, 4), (1, 16), (8, 4)):
        exact = find(group="exact", form="exact", columns=C, sections=L)
        transposed = find(group="exact", form="transposed", columns=C, sections=L)
        table.row(f"exact, {C}×{L}", exact["ns"], "real", "exact", exact["rows"], C, L,
                  beside=f"this / transposed {ratio(exact['ns'], transposed['ns'])}",
                  target="this / transposed ≤ 8")
    table.group("The forms: complex sections, one column")
    R = 1 << 20
    kernel, plain = cascade[("complex", "kernel", 1, 8, R)], cascade[("complex", "plain", 1, 8, R)]
    table.row("complex data, complex sections, L = 8", kernel * 1e9, "complex", "direct", R, 1, 8,
              beside=f"plain loop / this {ratio(plain, kernel)}", target="plain / this ≥ 4.4")


def complexLaneRow(table, cascade):
    R = 65536
    kernel = cascade[("complex", "kernel", 64, 2, R)]
    byColumn = cascade[("complex", "byColumn", 64, 2, R)]
    table.row("complex data, complex sections, C = 64, L = 2, planar (the kernels, direct form)",
              kernel * 1e9, "complex", "direct", R, 64, 2,
              beside=f"a column at a time / this {ratio(byColumn, kernel)}",
              target="column at a time / this ≥ 2")


def main():
    global options
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--cpu", type=int, default=None, help="the core to pin every run to")
    parser.add_argument("--workers-cpus", default=None,
                        help="the cores of the all-workers case (default: --cpu and the next)")
    parser.add_argument("--quick", action="store_true",
                        help="a check in about a minute: few rounds, nothing written")
    parser.add_argument("--dry-run", action="store_true")
    options = parser.parse_args()
    build = pathlib.Path(options.build)
    cpu = str(options.cpu) if options.cpu is not None else None
    workersCpus = options.workers_cpus or (f"{options.cpu},{options.cpu + 1}"
                                           if options.cpu is not None else None)
    quick = options.quick
    scratch = tempfile.TemporaryDirectory()
    cascadeOut = pathlib.Path(scratch.name, "benchCascade.json") if quick else SAVED_CASCADE
    lengths = "(1|4|8|16)" if quick else "[0-9]+"
    cascade = [str(build / "bench" / "benchCascade"),
               f"--benchmark_filter=^((real|split|complex)/(kernel|plain)/C:1/L:{lengths}/real_time"
               "|complex/(kernel|byColumn)/C:64/L:2/R:65536/)",
               f"--benchmark_out={cascadeOut}", "--benchmark_out_format=json"]
    cascade += (["--benchmark_repetitions=2", "--benchmark_min_time=0.02"] if quick
                else ["--benchmark_repetitions=9"])
    scipyTimes = [PYTHON, "docs/pictures/timeSosfilt.py"]
    draw = [PYTHON, "docs/pictures/drawPictures.py"]
    rounds = ["--rounds", "3", "--batch-ms", "3"] if quick else ["--rounds", "11"]
    channels = [str(build / "bench" / "benchChannels")] + rounds
    stereo = [str(build / "bench" / "benchStereoBlocks")] + rounds
    python = [PYTHON, "bench/bench_table.py", "--filter-library",
              str(build / "libtarquen_filter.so")] + (["--quick"] if quick else ["--repeat", "21"])

    load = os.getloadavg()[0]
    started = datetime.datetime.now(datetime.timezone.utc)
    run(cascade, cpu, capture=False)
    if not quick:
        run(scipyTimes, cpu, capture=False)
        run(draw, cpu, capture=False)
    channelRecords = records(run(channels, cpu))
    stereoRecords = records(run(stereo, cpu))
    small = records(run(python + ["--only", "small"], cpu))
    fresh = records(run(python + ["--only", "fresh"], workersCpus))
    failed = [r for r in channelRecords + stereoRecords + small + fresh if r.get("bits") is False]

    scipySaved = json.loads((ROOT / SAVED_SCIPY).read_text())
    scipy = {(c["kind"], c["sections"]): c["ns_per_sample_section"]
             for c in scipySaved["cases"] if c["columns"] == 1}
    times = cascadeTimes(ROOT / cascadeOut)
    # The limits last, for every plane size a row takes a copy's time of.
    sizes = {r["rows"] * r["columns"] for r in channelRecords + small + fresh}
    sizes |= {r["frames"] * r["channels"] for r in stereoRecords}
    sizes |= {C * R for (_, _, C, _, R) in times}
    limitsCommand = [str(build / "bench" / "printMachineLimits")] + [str(n) for n in sorted(sizes)]
    limits = Limits(json.loads(run(limitsCommand, cpu)))
    took = (datetime.datetime.now(datetime.timezone.utc) - started).total_seconds()
    table = Table(limits)
    table.group("The kernels: one channel of 2^20 samples, the direct form, the kernel alone")
    kernelRows(table, times, scipy)
    find = channelRows(table, channelRecords)
    complexLaneRow(table, times)
    stereoRows(table, stereoRecords)
    smallRows(table, small)
    freshRows(table, fresh)
    formRows(table, find, times)

    pinning = (f"every run pinned to core {cpu}, the fresh results' to {workersCpus}" if cpu
               else "no run pinned to a core")
    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                  if line.startswith("model name")), "unknown processor")
    pin = f"taskset -c {cpu} " if cpu else ""
    m = limits.m
    made = ("/usr/bin/python3 bench/performanceTable.py" + (f" --cpu {cpu}" if cpu else "")
            + (f" --workers-cpus {options.workers_cpus}" if options.workers_cpus else ""))
    lines = [BEGIN,
             f"Measured {started:%Y-%m-%d %H:%M} UTC on {model} ({os.cpu_count()} cores, load "
             f"average {load:.1f} at the start), {pinning}, in {took / 60:.1f} minutes; scipy "
             f"{scipySaved['scipy']}, numpy {scipySaved['numpy']}, Python "
             f"{sys.version.split()[0]}. Made by `{made}`, which ran:", ""]
    ran = [cascade] + ([] if quick else [scipyTimes, draw]) + [channels, stereo]
    lines += [f"    {pin}{shown(command)}" for command in ran]
    lines += [f"    PYTHONPATH={build}/python {pin}{shown(python)} --only small",
              f"    PYTHONPATH={build}/python taskset -c {workersCpus} {shown(python)} --only fresh"
              if workersCpus else f"    PYTHONPATH={build}/python {shown(python)} --only fresh",
              f"    {pin}{shown(limitsCommand)}", ""]
    lines += [f"This machine: one section's recurrence takes {m['chain_ns']['direct']['real']:.2f} "
              f"ns a sample in the direct form, {m['chain_ns']['transposed']['real']:.2f} ns in "
              f"the transposed ({m['chain_ns']['direct']['complex']:.2f} and "
              f"{m['chain_ns']['transposed']['complex']:.2f} ns with complex sections); the "
              f"multiply units finish {m['products_per_ns']['128']:.1f} products a ns with 128-bit "
              f"registers, {m['products_per_ns']['256']:.1f} with 256-bit. *limit* is the longest "
              "of the chain limit (that recurrence over the chains in flight, channels × "
              "sections), the multiply limit (5 products a sample·section, 10 on complex data, "
              f"20 with complex sections, {EXACT_PRODUCTS} a plane in the exact form, on the "
              "widest units) and a copy of the same data's planes over the sections (*copy*), "
              "divided by the workers; *× limit* is the time over it. A complex sample counts "
              "once. *target* is where the performance work aims, stated, not checked."
              + " The C++ programs check each result against the plain loop of its form, "
              "bench_table.py its tarquen results against scipy's, the numba loop's and `out=`'s."
              + (" **Bits differ** in: " + ", ".join(str(r) for r in failed) if failed else ""),
              ""]
    lines += table.markdown() + ["", END]
    text = "\n".join(lines) + "\n"
    if options.dry_run or quick:
        print(text)
        return
    page = PAGE.read_text()
    begin, end = page.index(BEGIN), page.index(END) + len(END) + 1
    PAGE.write_text(page[:begin] + text + page[end:])
    print(f"wrote the table into {PAGE} ({took / 60:.1f} minutes)", file=sys.stderr)


if __name__ == "__main__":
    main()
