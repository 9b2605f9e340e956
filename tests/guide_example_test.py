"""Runs the user's guide's Python example on scenes of the program's own: guide_example_test.py VIEWER SOURCE_FOLDER

The scenes come from an image with missing markers, so that some displacements are null, as they are on real images.
"""
import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

VIEWER, ROOT = sys.argv.pop(1), Path(sys.argv.pop(1))


def guide_example():
    """The block of Python code in the guide's section on reading the results."""
    guide = (ROOT / "docs" / "user-guide.md").read_text(encoding="utf-8")
    section = guide.split("## Reading the results in Python", 1)[1]
    return re.search(r"```python\n(.*?)```", section, re.DOTALL).group(1)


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
