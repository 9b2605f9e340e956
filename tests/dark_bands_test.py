"""Scratches that let part of the light through dim 8-bit images are found by the markers they dim:
dark_bands_test.py VIEWER SOURCE_FOLDER"""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

VIEWER, ROOT = sys.argv.pop(1), Path(sys.argv.pop(1))


class DimScratches(unittest.TestCase):
    def test_the_markers_a_narrow_scratch_dims_are_left_out(self):
        # A band about as wide as a marker's light, nearly along the rows, takes less than half the light of most
        # markers it crosses; it was not found, and 14 fits were drawn off by more than half a pixel, up to 1.4 px. A
        # few at its ends, which it dims least, still are.
        for seed, angle in (4641, "3"), (4642, "1.5"), (4644, "1.5"):
            with self.subTest(seed=seed), tempfile.TemporaryDirectory() as folder:
                subprocess.run([sys.executable, str(ROOT / "tools" / "defects" / "defect_phantom.py"), folder, "scratch",
                                "--preset", "small", "--seed", str(seed), "--family", "scratch", "--format", "png",
                                "--photons", "80", "--band-width", "4.4", "--transmission", "0.33", "--at-adhesion",
                                "--angle", angle], check=True, capture_output=True)
                image = Path(folder) / "scratch.png"
                done = subprocess.run([VIEWER, "-c", str(image), "-s", str(image.with_suffix(".settings.json")), "-e",
                                       "2"], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                mesh = json.loads((Path(folder) / "scratch" / "all.json").read_text())["mesh"]
                self.assertGreater(mesh["verdicts"].count("dark band"), 20)
                detected = np.array(mesh["detected"]["data"]).reshape(mesh["detected"]["cols"], -1).T[:, :2]
                measured = detected[[verdict == "measured" for verdict in mesh["verdicts"]]]
                truth = np.array(json.loads(image.with_suffix(".truth.json").read_text())["observed"])
                nearest = np.linalg.norm(measured[:, None, :] - truth[None, :, :], axis=2).min(axis=1)
                self.assertLessEqual(np.count_nonzero(nearest > 0.5), 3)


if __name__ == "__main__":
    unittest.main()
