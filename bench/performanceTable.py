#!/usr/bin/env python3
"""Runs the benchmarks the docs cite and writes their table into docs/performance.md.

    /usr/bin/python3 bench/performanceTable.py [--build build] [--cpu N] [--dry-run]

Runs, each pinned to core N with taskset when --cpu is given: benchCascade's kernels and plain
loop at one channel of 2^20 samples (saved as docs/pictures/benchCascade.json), scipy on the same
sizes (docs/pictures/timeSosfilt.py, saved as docs/pictures/sosfilt.json), drawPictures.py's
table from those two (it redraws docs/pictures/benchmark.png too), and bench/bench_sosfilt.py's
small calls, forms and exact form. The tables replace what lies between the two marker lines of
docs/performance.md, with the date, the machine and the commands; --dry-run prints them instead.
About five minutes on an idle core.
"""
import argparse
import datetime
import os
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "performance.md"
BEGIN = "<!-- performance table: begin (bench/performanceTable.py writes what follows) -->"
END = "<!-- performance table: end -->"
PYTHON = "/usr/bin/python3"

# bench_sosfilt.py's parts, in the order printed, with the columns of each as the page shows them.
PARTS = {
    "small": ("Small calls: microseconds a call", ["shape", "axis", "L", "tarquen µs", "scipy µs",
                                                   "scipy / tarquen"]),
    "forms": ("The forms: direct against transposed, ms a call",
              ["shape", "axis", "L", "transposed", "direct", "scipy", "scipy / transposed",
               "direct / transposed", "bits"]),
    "exact": ("The exact form beside the others: ms a call, one channel or 8 along the last axis",
              ["shape", "L", "exact", "direct", "transposed", "scipy", "exact / transposed",
               "scipy / exact"]),
}


def run(command, cpu, capture=True):
    if cpu is not None:
        command = ["taskset", "-c", str(cpu)] + command
    print("+", " ".join(command), file=sys.stderr)
    env = dict(os.environ, PYTHONPATH=str(ROOT / options.build / "python"))
    done = subprocess.run(command, cwd=ROOT, env=env, check=True, text=True,
                          stdout=subprocess.PIPE if capture else None)
    return done.stdout


def shown(command):
    return " ".join(c if not re.search(r"[*'^|()]", c) else f"'{c}'" for c in command)


def cells(line):
    """A printed row's cells; a shape such as (20, 200) is one cell."""
    line = line.strip()
    first = []
    if line.startswith("("):
        end = line.index(")") + 1
        first, line = [line[:end]], line[end:]
    return first + line.split()


def benchSosfiltTables(printed):
    """bench_sosfilt.py's output, part by part in PARTS order, as Markdown."""
    blocks = [block.strip().splitlines() for block in printed.split("\n\n") if block.strip()]
    tables = [block for block in blocks if len(block) > 2 and not block[0].startswith("tarquen ")]
    out = []
    for (title, header), block in zip(PARTS.values(), tables):
        out += [f"**{title}** ({block[0].split(',', 1)[-1].strip()}):", "",
                "| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        out += ["| " + " | ".join(cells(line)) + " |" for line in block[2:]]
        out.append("")
    return out


def main():
    global options
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--cpu", type=int, default=None, help="the core to pin every run to")
    parser.add_argument("--dry-run", action="store_true")
    options = parser.parse_args()
    build = pathlib.Path(options.build)
    cascade = [str(build / "bench" / "benchCascade"),
               "--benchmark_filter=^(real|split|complex)/(kernel|plain)/C:1/",
               "--benchmark_out=docs/pictures/benchCascade.json", "--benchmark_out_format=json"]
    scipyTimes = [PYTHON, "docs/pictures/timeSosfilt.py"]
    draw = [PYTHON, "docs/pictures/drawPictures.py", "--table"]
    python = [PYTHON, "bench/bench_sosfilt.py", "--only", ",".join(PARTS)]

    load = os.getloadavg()[0]
    run(cascade, options.cpu, capture=False)
    run(scipyTimes, options.cpu, capture=False)
    kernelTable = [line for line in run(draw, options.cpu).splitlines() if line.startswith("|")]
    printed = run(python, options.cpu)
    versions = printed.splitlines()[0]

    model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                  if line.startswith("model name")), "unknown processor")
    pin = f"taskset -c {options.cpu} " if options.cpu is not None else ""
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    lines = [BEGIN,
             f"Measured {when} on {model} ({os.cpu_count()} cores, load average {load:.1f} at the "
             f"start), every run pinned to one core; {versions.split(' (')[0]}, "
             f"{versions.split('), ', 1)[-1]}. Made by "
             f"`{PYTHON} bench/performanceTable.py{' --cpu ' + str(options.cpu) if pin else ''}`, "
             "which ran:", ""]
    lines += [f"    {pin}{shown(command)}" for command in (cascade, scipyTimes, draw)]
    lines += [f"    PYTHONPATH={build}/python {pin}{shown(python)}", ""]
    lines += ["**The kernels**: nanoseconds a sample·section, one channel of 2^20 samples "
              "(a complex sample counted once); *tarquen* the kernel alone, *plain loop* the "
              "one-section-at-a-time loop with the same bits, *sosfilt* the whole "
              "`scipy.signal.sosfilt` call from Python:", ""]
    lines += kernelTable + [""]
    lines += benchSosfiltTables(printed)
    lines.append(END)
    table = "\n".join(lines) + "\n"
    if options.dry_run:
        print(table)
        return
    page = PAGE.read_text()
    begin, end = page.index(BEGIN), page.index(END) + len(END) + 1
    PAGE.write_text(page[:begin] + table + page[end:])
    print(f"wrote the table into {PAGE}", file=sys.stderr)


if __name__ == "__main__":
    main()
