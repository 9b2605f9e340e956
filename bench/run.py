#!/usr/bin/python3
"""Time the whole batch run on phantoms of three sizes, then run the library's benchmarks.

Prints the table of docs/performance.md. The largest phantom needs 6 GB of memory.
"""
import argparse
import json
import os
import subprocess
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"

# Each step lasts from the first line of output that holds its text to that of the next step.
STEPS = {
    "Reading the image": "",
    "Detection": "Detecting vertices",
    "Lattice and rest state": "Untangling",
    "Sizes and top face": "Meshing volume",
    "Extrusion (TetGen)": "n = ",
    "Remeshing (TetGen)": "Remeshing adaptively",
    "Connectivity, thin-plate fit": "Running analysis",
    "Bases": "basis...",
    "Boundary data": "Assigning rhs",
    "Stiffness matrix": "Assembling stiffness",
    "Solve (hypre)": "Solving ",
    "Tractions": "Solver error",
    "Saving": "Analysis took",
}

# The errors that tools/score_scene.py measures against the phantom's truth; its --help says what each is relative to.
ERRORS = {
    "displacement": "Error of displacement",
    "force": "Error of force",
    "traction_rms": "RMS error of traction",
    "traction_max": "Largest error of traction",
    "traction": "L2 error of traction, relative",
}


def timed_run(image):
    """Seconds per step and in all, and the peak memory."""
    starts = [time.monotonic()]
    awaited = list(STEPS.values())[1:]
    viewer = subprocess.Popen([BUILD / "viewer", "-c", image], stdout=subprocess.PIPE, text=True)
    for line in viewer.stdout:
        if awaited and awaited[0] in line:
            awaited.pop(0)
            starts.append(time.monotonic())
    _, status, usage = os.wait4(viewer.pid, 0)
    if status != 0 or awaited:
        raise SystemExit(f"The run on {image} failed")
    starts.append(time.monotonic())
    steps = {name: f"{end - start:.2f} s" for name, start, end in zip(STEPS, starts, starts[1:])}
    return steps | {"**Whole run**": f"**{starts[-1] - starts[0]:.1f} s**", "Peak memory": f"{usage.ru_maxrss / 2**20:.1f} GB"}


def measure(preset):
    image = BUILD / "phantoms" / f"{preset}.png"
    image.parent.mkdir(exist_ok=True)
    subprocess.run([ROOT / "tools/make_phantom.py", image, "--preset", preset], check=True, stdout=subprocess.DEVNULL)
    costs = timed_run(image)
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
    print(f"\n{os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}\n", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("presets", nargs="*", default=["cell", "field", "sensor"], help="of tools/make_phantom.py")
    parser.add_argument("--table-only", action="store_true", help="leave out the library's benchmarks")
    args = parser.parse_args()

    subprocess.run([ROOT / "tools/build.sh", "viewer"] + ([] if args.table_only else ["benchmarks"]), check=True)
    print_table({preset: measure(preset) for preset in args.presets})
    if not args.table_only:
        for source in sorted(ROOT.glob("bench/*.cpp")):
            subprocess.run([BUILD / f"bench_{source.stem}"], check=True)


if __name__ == "__main__":
    main()
