"""Runs the user's guide's examples: guide_example_test.py VIEWER SOURCE_FOLDER

The Python example runs on scenes from an image with missing markers, so that some displacements are null, as they are
on real images. The quick start is run as the guide shows it, on the sample image, and its console output and what its
Python block prints are held to what the guide shows.
"""
import json
import math
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

VIEWER, ROOT = Path(sys.argv.pop(1)).resolve(), Path(sys.argv.pop(1)).resolve()  # the quick start runs elsewhere


def guide():
    return (ROOT / "docs" / "user-guide.md").read_text(encoding="utf-8")


def block_after(marker, text=None):
    """The fenced block that follows an HTML comment of the guide such as <!-- quick-start-output -->."""
    text = guide() if text is None else text
    found = re.search(rf"<!-- {marker} -->\n```\w*\n(.*?)```", text, re.DOTALL)
    if not found:
        raise AssertionError(f"the guide has no block of code after <!-- {marker} -->")
    return found.group(1)


def guide_example():
    """The quick start's Python block, and the one of the section on reading the results, which follows on from it."""
    section = guide().split("## Reading the results in Python", 1)[1]
    return block_after("quick-start-python") + re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)


def analyse(folder, pillars):
    """Analyses a small image with missing markers as `folder`/cell.tif, on a gel or on pillars."""
    image = folder / "cell.tif"
    phantom = ["--preset", "small", "--seed", "12", "--missing", "0.02", image]
    subprocess.run([sys.executable, ROOT / "tools" / "make_phantom.py", *phantom], check=True, capture_output=True)
    settings_file = image.with_suffix(".settings.json")
    settings = json.loads(settings_file.read_text())
    settings["analysis_settings"]["image_from_pillars"] = pillars
    settings_file.write_text(json.dumps(settings))
    run = subprocess.run([VIEWER, "-c", image, "-s", settings_file], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(run.stdout + run.stderr)
    return json.loads((folder / "cell" / "all.json").read_text())


def matrix(record):
    return np.array(record["data"], dtype=float).reshape(record["cols"], record["rows"]).T


# What differs between runs of the same image: the time that a step took, and the number of vertices of the slab's
# first mesh, which the meshing libraries' releases change slightly, as they change the tetrahedra.
VARYING = [(re.compile(r"took [0-9.e+-]+s"), "took ...s"), (re.compile(r"^n = \d+$"), "n = ...")]


def comparable(lines):
    """The program's own lines of a console output, without the library's log, with what varies masked."""
    kept = [line for line in lines if "[orbenta]" not in line and line.strip() != "[...]"]
    for pattern, mask in VARYING:
        kept = [pattern.sub(mask, line) for line in kept]
    return kept


class QuickStart(unittest.TestCase):
    def test_the_quick_start_gives_what_the_guide_shows(self):
        folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        text = guide()
        settings = json.loads((ROOT / "data" / "cell.settings.json").read_text())
        self.assertEqual(json.loads(re.search(r"## Quick start.*?```json\n(.*?)```", text, re.DOTALL).group(1)), settings)
        self.assertIn("\n    viewer -c cell.png -s cell.settings.json\n", text.split("## Quick start", 1)[1])
        for name in ("cell.png", "cell.settings.json"):
            shutil.copy(ROOT / "data" / name, folder)
        run = subprocess.run([VIEWER, "-c", "cell.png", "-s", "cell.settings.json"], cwd=folder, capture_output=True,
                             text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        shown = block_after("quick-start-output", text).splitlines()
        self.assertEqual(comparable(shown), comparable((run.stdout + run.stderr).splitlines()))

        python = subprocess.run([sys.executable, "-c", block_after("quick-start-python", text)], cwd=folder,
                                capture_output=True, text=True)
        self.assertEqual(python.returncode, 0, python.stderr)
        self.assert_prints_as_shown(python.stdout, block_after("quick-start-python-output", text))

        # The reports from the tractions, which follow on from the quick start's block.
        python = subprocess.run([sys.executable, "-c", guide_example()], cwd=folder, capture_output=True, text=True)
        self.assertEqual(python.returncode, 0, python.stderr)
        printed = python.stdout.splitlines()[len(block_after("quick-start-python-output", text).splitlines()) :]
        self.assert_prints_as_shown("\n".join(printed), block_after("results-python-output", text))

    def assert_prints_as_shown(self, stdout, shown):
        """Each line as the guide shows it. What comes from the tractions moves a little with the tetrahedra of the
        slab: its figures within 3 %, and the net force, a small difference of large ones, within 1 % of the total
        of the magnitudes; the rest comes from the markers alone, to the digit."""
        printed, shown = stdout.splitlines(), shown.splitlines()
        self.assertEqual(len(printed), len(shown), stdout)
        total = next((float(re.search(r"\d+", line).group()) for line in shown if line.startswith("total of")), math.nan)
        for got, expected in zip(printed, shown):
            self.assertEqual(re.sub(r"[\d.]+", "N", got), re.sub(r"[\d.]+", "N", expected))
            values, guided = ([float(n) for n in re.findall(r"\d+(?:\.\d+)?", line)] for line in (got, expected))
            for value, guide_value in zip(values, guided):
                if expected.startswith(("peak traction", "total of", "strain energy", "force of the adhesion")):
                    close = math.isclose(value, guide_value, rel_tol=0.03)
                elif expected.startswith("net force"):
                    close = abs(value - guide_value) <= 0.01 * total
                else:
                    close = value == guide_value
                self.assertTrue(close, f"{got}, where the guide shows {expected}")


class GuideExample(unittest.TestCase):
    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def test_it_reads_a_scene_whose_markers_are_not_all_measured(self):
        scene = analyse(self.folder, pillars=False)
        self.assertIn(None, scene["mesh"]["displacement"]["data"], "the image should have unmeasured markers")
        run = subprocess.run([sys.executable, "-c", guide_example()], cwd=self.folder, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertRegex(run.stdout, r"largest displacement: \d")
        self.assertRegex(run.stdout, r"peak traction: \d")
        self.assertRegex(run.stdout, r"net force: \d")
        self.assertRegex(run.stdout, r"strain energy: -?\d")
        self.assertRegex(run.stdout, r"force of the adhesion at \(\d+, \d+\) px: \d")

    def test_the_rows_of_pillars_are_those_of_the_measured_markers_in_order(self):
        scene = analyse(self.folder, pillars=True)
        mesh, analysis = scene["mesh"], scene["analysis"]
        measured = ~np.isnan(matrix(mesh["displacement"])).any(axis=1)
        self.assertLess(measured.sum(), len(measured))
        scaling = scene["analysis_settings"]["scaling"]
        np.testing.assert_allclose(matrix(analysis["V"]), scaling * matrix(mesh["points"])[measured], atol=1e-9)
        np.testing.assert_allclose(
            matrix(analysis["displacement"]), scaling * matrix(mesh["displacement"])[measured], atol=1e-9
        )


if __name__ == "__main__":
    unittest.main()
