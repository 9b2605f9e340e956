"""Holds tools/lattice_steps.py to the judgement of printed steps: lattice_steps_test.py VIEWER SOURCE_FOLDER

A sound image passes the judgement, so every count that the tool prints for its scene lies below its bound; a marker
of that scene moved a third of a spacing off its site, far from the cell, steps by as much beyond its neighbours and
off the smooth field, and the tool finds it.
"""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

VIEWER, ROOT = Path(sys.argv.pop(1)).resolve(), Path(sys.argv.pop(1)).resolve()
sys.path.insert(0, str(ROOT / "tools"))
from lattice_steps import matrix, steps  # noqa: E402


class LatticeSteps(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory()
        cls.addClassCleanup(folder.cleanup)
        image = Path(folder.name) / "small.tif"
        subprocess.run([sys.executable, ROOT / "tools" / "make_phantom.py", image, "--preset", "small", "--seed", "1"],
                       check=True, capture_output=True)
        run = subprocess.run([VIEWER, "-c", image, "-s", image.with_suffix(".settings.json"), "-e", "2"],
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError(run.stdout + run.stderr)
        cls.scene = json.loads((image.parent / "small" / "all.json").read_text())
        cls.truth = json.loads(image.with_suffix(".truth.json").read_text())

    def test_a_sound_image_steps_below_the_bounds(self):
        found = steps(self.scene)
        self.assertGreater(found["judged"], 300)
        self.assertLess(found["both"], min(found["bound_beyond"], found["bound_off_field"]))
        self.assertLess(found["beyond"], found["bound_beyond"])

    def test_a_marker_moved_off_its_site_steps_by_its_move(self):
        scene = json.loads(json.dumps(self.scene))
        mesh = scene["mesh"]
        detected = matrix(mesh["detected"])
        # The measured marker farthest from every adhesion, among those inside the lattice's outer rings.
        inside = np.all(np.abs(detected[:, :2] - detected[:, :2].mean(axis=0)) < 0.3 * np.ptp(detected[:, :2], axis=0),
                        axis=1)
        far = np.linalg.norm(detected[:, None, :2] - np.array(self.truth["adhesion_centres"]) - 1, axis=2).min(axis=1)
        chosen = np.flatnonzero(inside & (np.array(mesh["verdicts"]) == "measured"))
        marker = chosen[np.argmax(far[chosen])]
        detected[marker, 0] += self.truth["spacing"] / 3
        mesh["detected"]["data"] = detected.T.ravel().tolist()
        found = steps(scene)
        for count in ("beyond", "off_field", "both"):
            self.assertAlmostEqual(found[count], 1 / 3, delta=0.03, msg=count)
        self.assertGreater(found["both"], min(found["bound_beyond"], found["bound_off_field"]))


if __name__ == "__main__":
    unittest.main()
