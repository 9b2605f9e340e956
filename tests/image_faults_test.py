"""Renders the faults of image_faults.py beside their twins and checks what each says it does: image_faults_test.py
SOURCE_FOLDER"""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np
from PIL import Image

ROOT = Path(sys.argv.pop(1))
TOOL = ROOT / "tools" / "defects" / "image_faults.py"
sys.path.insert(0, str(TOOL.parent))
from image_faults import FAMILIES  # noqa: E402

# A picture smaller than the small preset's, around the same cell, so that every family renders in seconds.
SIZE = ["--width", "160", "--height", "140"]


class ImageFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory()
        cls.addClassCleanup(folder.cleanup)
        cls.folder = Path(folder.name)

    def render(self, name, family, fmt, *options, seed=31):
        done = subprocess.run([sys.executable, str(TOOL), str(self.folder), name, "--family", family, "--preset",
                               "small", "--seed", str(seed), "--format", fmt, *SIZE, *options],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        image = self.folder / f"{name}.{fmt}"
        faulty, twin = (np.asarray(Image.open(path), float) for path in (image, image.with_suffix(f".clean.{fmt}")))
        truth = json.loads(image.with_suffix(".truth.json").read_text())
        return faulty, twin, truth, json.loads(done.stdout)

    def test_every_family_renders_its_fault_beside_the_twin_of_make_phantom(self):
        # The tool itself refuses a twin that its own draws do not give again, so a run that ends well has the twin
        # of make_phantom.py for the same options.
        for family in FAMILIES:
            for fmt in ["tif"] if family == "clip-10bit" else ["tif", "png"]:
                with self.subTest(family=family, format=fmt):
                    faulty, twin, _, _ = self.render(f"{family}-{fmt}", family, fmt)
                    self.assertEqual(faulty.shape, twin.shape)
                    self.assertGreater(np.abs(faulty - twin).max(), 0)

    def test_the_truth_holds_the_markers_where_the_picture_shows_them(self):
        # A tilted sample's picture scales the lattice by a few % across the field, which moves its farthest markers
        # by more than a pixel; a registered picture hides the markers under its black corners.
        for family, options in [("tilted", ["--scale-change", "0.06", "--widest", "1.2"]),
                                ("registered", ["--angle", "9"])]:
            with self.subTest(family=family):
                faulty, twin, truth, _ = self.render(f"where-{family}", family, "tif", *options)
                observed = np.array(truth["observed"]) - 1
                offsets = []
                for x, y in observed:
                    column, row = int(round(x)), int(round(y))
                    if not (3 <= row < faulty.shape[0] - 3 and 3 <= column < faulty.shape[1] - 3):
                        continue
                    window = faulty[row - 3 : row + 4, column - 3 : column + 4] - np.median(faulty)
                    self.assertGreater(window.max(), 200, f"no marker at ({x + 1:.1f}, {y + 1:.1f})")
                    weights = np.clip(window, 0, None)
                    rows, columns = np.mgrid[row - 3 : row + 4, column - 3 : column + 4]
                    offsets.append([(weights * columns).sum() / weights.sum() - x,
                                    (weights * rows).sum() / weights.sum() - y])
                self.assertLess(np.sqrt((np.array(offsets) ** 2).sum(axis=1).mean()), 0.25)
                if family == "registered":
                    self.assertEqual(faulty.min(), 0)
                    self.assertLess(len(truth["observed"]), len(json.loads(
                        (self.folder / "where-registered.clean.truth.json").read_text())["observed"]))

    def test_light_taken_away_keeps_the_shot_noise_of_what_is_left(self):
        # A shadow takes light away photon by photon: each of the twin's counts T is let through or not, so that under
        # its middle, where it lets a share t through, the counts differ from t T by t (1 - t) T on average, and stay
        # Poisson as light is. Counts scaled after the fact would differ by their rounding alone.
        faulty, twin, _, fault = self.render("shadow", "dust-shadow", "tif", "--at", "cell", "--radius", "30",
                                             "--transmission", "0.5", "--no-ring")
        x, y = np.array(fault["places"][0]) - 1
        rows, columns = np.indices(faulty.shape)
        middle = np.hypot(columns - x, rows - y) < 12
        left, before = faulty[middle] - 100, twin[middle] - 100
        self.assertAlmostEqual(left.mean() / before.mean(), 0.5, delta=0.03)
        self.assertAlmostEqual(((left - 0.5 * before) ** 2).mean() / (0.25 * before.mean()), 1.0, delta=0.25)

    def test_clipping_faults_clip_the_markers_and_not_the_background(self):
        for name, family, fmt, options, top in [("saturated", "saturate", "png", ["--gain", "8"], 255),
                                                ("ten-bits", "clip-10bit", "tif", ["--clip-share", "0.9"], 1023)]:
            with self.subTest(family=family):
                faulty, _, truth, _ = self.render(name, family, fmt, *options)
                self.assertEqual(faulty.max(), top)
                markers = np.rint(np.array(truth["observed"]) - 1).astype(int)
                inside = ((markers >= 0) & (markers < np.array(faulty.shape[::-1]))).all(axis=1)
                peaks = faulty[markers[inside, 1], markers[inside, 0]]
                self.assertGreater((peaks == top).mean(), 0.2)
                self.assertLess(np.median(faulty), 0.8 * top)


if __name__ == "__main__":
    unittest.main()
