#!/usr/bin/python3
"""Time the whole batch run on the cell phantom with the linear and the Neo-Hookean material, side by side.

The runs alternate, so that both materials meet the same load of a shared machine. Prints each pair, the medians and
that of the pairs' ratios, then the load steps of the last Neo-Hookean run. Build the viewer first (ninja -C build viewer).
"""
import argparse
import json
import os
import re
import statistics
import subprocess
import time
from datetime import datetime
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build"
MATERIALS = {"linear": "LinearElasticity", "Neo-Hookean": "NeoHookean"}

STAMP = re.compile(r"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+)\]")


def make_images(preset, seed):
    """One folder per material, each with the phantom and its settings, so that the results do not overwrite another."""
    phantom = BUILD / "phantoms" / "materials" / f"{preset}.png"
    phantom.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([ROOT / "tools/make_phantom.py", phantom, "--preset", preset, "--seed", str(seed)], check=True,
                   stdout=subprocess.DEVNULL)
    settings = json.loads(phantom.with_suffix(".settings.json").read_text())
    images = {}
    for material, formulation in MATERIALS.items():
        image = phantom.parent / formulation / phantom.name
        image.parent.mkdir(exist_ok=True)
        image.write_bytes(phantom.read_bytes())
        settings["analysis_settings"]["formulation"] = formulation
        image.with_suffix(".settings.json").write_text(json.dumps(settings, indent=2))
        images[material] = image
    return images


def timed_run(viewer, image):
    """Seconds of the whole run, and the lines it printed."""
    start = time.monotonic()
    run = subprocess.run([viewer, "-c", image, "-s", image.with_suffix(".settings.json")],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    seconds = time.monotonic() - start
    if run.returncode != 0:
        raise SystemExit(f"The run on {image} failed:\n{run.stdout[-2000:]}")
    return seconds, run.stdout.splitlines()


def load_steps(lines):
    """Per load step: the prediction, Newton's iterations and the seconds, from the library's log."""
    steps = []
    end = None
    for line in lines:
        stamp = STAMP.match(line)
        at = datetime.fromisoformat(stamp.group(1)).timestamp() if stamp else None
        if match := re.search(r"\] t: (\S+) prev: \S+ step: \S+", line):
            steps.append({"load": float(match.group(1)), "start": at, "prediction_cg": 0, "rates": [], "hessians": 0,
                          "newton_cg": 0, "prediction": 0.0})
        elif not steps:
            continue
        elif match := re.search(r"\tprediction solved by (\{.*\})", line):
            steps[-1]["prediction_cg"] = json.loads(match.group(1)).get("num_iterations", 0)
        elif match := re.search(r"done!, took (\S+)s", line):
            steps[-1]["prediction"] = float(match.group(1))
        elif "\tassembly time" in line:
            steps[-1]["hessians"] += 1
        elif match := re.search(r"\tlinear solve (\{.*\})", line):
            steps[-1]["newton_cg"] += json.loads(match.group(1)).get("num_iterations", 0)
        elif match := re.search(r"\titer: \d+, .* rate = (\S+),", line):
            steps[-1]["rates"].append(float(match.group(1)))
        elif re.search(r"\] +took ", line) and end is None:
            end = at
    for step, following in zip(steps, steps[1:] + [{"start": end}]):
        step["seconds"] = (following["start"] or step["start"]) - step["start"]
    return steps


def print_steps(steps):
    print("| Load | Prediction | its CG iterations | Newton iterations | Line-search rates | Fresh Hessians |"
          " CG iterations | Newton | Whole step |")
    print("|--:|--:|--:|--:|---|--:|--:|--:|--:|")
    for step in steps:
        rates = ", ".join(f"{rate:g}" for rate in step["rates"])
        print(f"| {step['load']:g} | {step['prediction']:.2f} s | {step['prediction_cg']} | {len(step['rates'])} |"
              f" {rates} | {step['hessians']} | {step['newton_cg']} | {step['seconds'] - step['prediction']:.2f} s |"
              f" {step['seconds']:.2f} s |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--preset", default="cell", help="of tools/make_phantom.py")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--repeat", type=int, default=3, help="pairs of runs")
    parser.add_argument("--viewer", type=Path, default=BUILD / "viewer", help="the program to time")
    args = parser.parse_args()
    if not args.viewer.exists():
        raise SystemExit(f"Build the viewer first: ninja -C build viewer ({args.viewer} is missing)")

    images = make_images(args.preset, args.seed)
    seconds = {material: [] for material in MATERIALS}
    loads = []
    print("| Pair | " + " | ".join(MATERIALS) + " | Ratio | Load average |")
    print("|--:|" + "--:|" * (len(MATERIALS) + 2))
    for pair in range(1, args.repeat + 1):
        for material, image in images.items():
            taken, lines = timed_run(args.viewer.resolve(), image)
            seconds[material].append(taken)
            if material == "Neo-Hookean":
                neo_lines = lines
        loads.append(os.getloadavg()[0])
        linear, neo = (seconds[material][-1] for material in MATERIALS)
        print(f"| {pair} | {linear:.1f} s | {neo:.1f} s | {neo / linear:.2f} | {loads[-1]:.1f} |", flush=True)
    linear, neo = (statistics.median(seconds[material]) for material in MATERIALS)
    ratio = statistics.median(b / a for a, b in zip(*seconds.values()))
    print(f"| median | {linear:.1f} s | {neo:.1f} s | **{ratio:.2f}** | {statistics.median(loads):.1f} |")
    print(f"\n{os.cpu_count()} cores. The load steps of the last Neo-Hookean run:\n")
    print_steps(load_steps(neo_lines))


if __name__ == "__main__":
    main()
