"""Gaps of the lattice in dim light are judged as in bright: dim_gaps_test.py VIEWER SOURCE_FOLDER"""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

VIEWER, ROOT = sys.argv.pop(1), Path(sys.argv.pop(1))


def gap_image(folder, *options):
    """A phantom with 19 markers left out, and the status and output of phases 1 and 2 on it."""
    image = Path(folder) / "gap.png"
    subprocess.run([sys.executable, str(ROOT / "tools" / "defects" / "print_faults.py"), str(image), "--gap", "hex:2",
                    *options], check=True, capture_output=True)
    done = subprocess.run([VIEWER, "-c", str(image), "-s", str(image.with_suffix(".settings.json")), "-e", "2"],
                          capture_output=True, text=True)
    return image, done


class DimGaps(unittest.TestCase):
    def test_no_spot_of_noise_in_a_gap_is_taken_for_a_marker(self):
        # Spots that the noise gives in the gap once passed for markers many pixels from any, and broke the gap in two.
        with tempfile.TemporaryDirectory() as folder:
            image, done = gap_image(folder, "--seed", "41", "--photons", "250", "--gap-at", "far")
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            mesh = json.loads((image.parent / "gap" / "all.json").read_text())["mesh"]
            detected = np.array(mesh["detected"]["data"]).reshape(mesh["detected"]["cols"], -1).T[:, :2]
            measured = detected[[verdict == "measured" for verdict in mesh["verdicts"]]]
            truth = np.array(json.loads(image.with_suffix(".truth.json").read_text())["observed"])
            nearest = np.linalg.norm(measured[:, None, :] - truth[None, :, :], axis=2).min(axis=1)
            self.assertLess(nearest.max(), 1)

    def test_a_gap_at_the_peak_of_the_pull_is_refused_in_dim_light(self):
        with tempfile.TemporaryDirectory() as folder:
            _, done = gap_image(folder, "--preset", "small", "--seed", "42", "--photons", "60", "--gap-at", "peak")
            self.assertEqual(done.returncode, 1, done.stdout)
            self.assertIn("The lattice has a gap of 19 missing markers", done.stdout + done.stderr)
            self.assertIn("beyond what the noise of detection gives both", done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
