#!/usr/bin/python3
"""Time the whole batch run on phantoms of three sizes, then run the library's benchmarks.

Prints the table of docs/performance.md. The largest phantom needs 6 GB of memory.
"""
import argparse
import json
import os
import re
import subprocess
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"

# Each step lasts from the first line that the program prints for it to the first of the next step. A line is told by
# the start of its message, after the library's log prefix, and only after the line of the step before: lines that
# the program prints for other steps, or within one, change nothing.
STEPS = {
    "Reading the image": None,
    "Detection": "Detecting vertices",
    "Lattice and rest state": "Untangling",
    "Sizes and top face": "Building the slab",
    "Extrusion and remeshing (TetGen)": r"n = \d+$",
    "Connectivity, thin-plate fit": "Running analysis",
    "Bases": r"Building .*basis\.\.\.",
    "Boundary data": "Assigning rhs",
    "Stiffness matrix": "Assembling stiffness",
    "Solve (hypre)": "Solving ",
    "Tractions": "Solver error",
    "Saving": "Analysis took",
}
LOG_PREFIX = re.compile(r"^\[[^]]*\] \[orbenta\] \[\w+\] ")

# The errors that tools/score_scene.py measures against the phantom's truth; its --help says what each is relative to.
ERRORS = {
    "displacement": "Error of displacement",
    "force": "Error of force",
    "traction_rms": "RMS error of traction",
    "traction_max": "Largest error of traction",
    "traction": "L2 error of traction, relative",
}


def timed_run(viewer, image):
    """Seconds per step and in all, and the peak memory."""
    starts = [time.monotonic()]
    awaited = [(name, re.compile(text)) for name, text in STEPS.items() if text is not None]
    run = subprocess.Popen([viewer, "-c", image, "-s", image.with_suffix(".settings.json")], stdout=subprocess.PIPE,
                           text=True)
    for line in run.stdout:
        if awaited and awaited[0][1].match(LOG_PREFIX.sub("", line.rstrip("\n"))):
            awaited.pop(0)
            starts.append(time.monotonic())
    _, status, usage = os.wait4(run.pid, 0)
    if status != 0:
        raise SystemExit(f"The run on {image} failed with status {os.waitstatus_to_exitcode(status)}")
    if awaited:
        name, pattern = awaited[0]
        raise SystemExit(f"The run on {image} printed no line that begins the step {name!r} (one matching "
                         f"{pattern.pattern!r}): the program's progress lines have changed, and STEPS in {__file__} "
                         "should follow them")
    starts.append(time.monotonic())
    steps = {name: f"{end - start:.2f} s" for name, start, end in zip(STEPS, starts, starts[1:])}
    return steps | {"**Whole run**": f"**{starts[-1] - starts[0]:.1f} s**", "Peak memory": f"{usage.ru_maxrss / 2**20:.1f} GB"}


def measure(viewer, folder, preset):
    image = folder / f"{preset}.png"
    image.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([ROOT / "tools/make_phantom.py", image, "--preset", preset], check=True, stdout=subprocess.DEVNULL)
    costs = timed_run(viewer, image)
    scene_path = image.with_suffix("") / "all.json"
    scene = json.loads(scene_path.read_text())
    errors = json.loads(subprocess.check_output([ROOT / "tools/score_scene.py", scene_path, image.with_suffix(".truth.json")]))
    sizes = {
        "Markers": f"{scene['mesh']['points']['rows']:,}",
        "Tetrahedra": f"{scene['analysis_settings']['simulation_output']['num_elements']:,}",
    }
    return sizes | costs | {label: f"{errors[name]:.1%}" for name, label in ERRORS.items()}


def print_table(columns):
    print("| |", " | ".join(columns), "|")
    print("|---|" + "--:|" * len(columns))
    for row in next(iter(columns.values())):
        print(f"| {row} |", " | ".join(column[row] for column in columns.values()), "|")
    # The cores that this run may use, which a container or taskset may make fewer than the machine's.
    print(f"\n{len(os.sched_getaffinity(0))} cores, load average {os.getloadavg()[0]:.1f}\n", flush=True)


# The benchmarks that measure a phantom, which this run makes: with the phantom's preset, and whether they need the
# analysed scene beside it too. The image goes to them as their argument.
PHANTOM_BENCHMARKS = {"viewer_frame": ("field", True), "marker_near": ("sensor", False)}


def phantom_missing(phantoms, preset, needs_scene):
    """Why the phantom of `preset` cannot be measured, or None."""
    image = phantoms / f"{preset}.png"
    if not image.exists():
        return f"there is no {image}"
    if needs_scene and not (image.with_suffix("") / "all.json").exists():
        return f"there is no analysed scene beside {image}"
    return None


def run_benchmark(program, arguments=()):
    """Runs one benchmark program, printing what it prints; whether every case ran."""
    run = subprocess.Popen([program, *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    failed = False
    for line in run.stdout:
        print(line, end="", flush=True)
        failed |= "ERROR OCCURRED" in line
    return run.wait() == 0 and not failed


def run_benchmarks(phantoms):
    """Runs the library's benchmarks; those that lack their phantom are left out, saying so. Fails if any failed."""
    failed = []
    for source in sorted(ROOT.glob("bench/*.cpp")):
        arguments = []
        if source.stem in PHANTOM_BENCHMARKS:
            preset, needs_scene = PHANTOM_BENCHMARKS[source.stem]
            missing = phantom_missing(phantoms, preset, needs_scene)
            if missing:
                print(f"Left out bench_{source.stem}: {missing}; bench/run.py {preset} makes it\n", flush=True)
                continue
            arguments = [phantoms / f"{preset}.png"]
        if not run_benchmark(BUILD / f"bench_{source.stem}", arguments):
            failed.append(f"bench_{source.stem}")
    if failed:
        raise SystemExit(f"Benchmarks failed: {', '.join(failed)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("presets", nargs="*", default=["cell", "field", "sensor"], help="of tools/make_phantom.py")
    parser.add_argument("--table-only", action="store_true", help="leave out the library's benchmarks")
    parser.add_argument("--viewer", type=Path, help="time this program, built already, in place of build/viewer")
    parser.add_argument("--phantoms", type=Path, default=BUILD / "phantoms", help="the folder of the images")
    args = parser.parse_args()

    targets = ([] if args.viewer else ["viewer"]) + ([] if args.table_only else ["benchmarks"])
    if targets:
        subprocess.run([ROOT / "tools/build.sh", *targets], check=True)
    viewer = args.viewer or BUILD / "viewer"
    phantoms = args.phantoms.resolve()
    print_table({preset: measure(viewer, phantoms, preset) for preset in args.presets})
    if not args.table_only:
        run_benchmarks(phantoms)


if __name__ == "__main__":
    main()
