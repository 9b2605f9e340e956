"""Lays a cell's glow over an image with known answers and analyses both: cell_light_test.py VIEWER SOURCE_FOLDER"""
import json
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np
from PIL import Image

VIEWER, ROOT = sys.argv.pop(1), Path(sys.argv.pop(1))
TOOLS = ROOT / "tools"


def run(*command):
    return subprocess.run([str(part) for part in command], check=True, capture_output=True, text=True).stdout


def analyse(image):
    run(VIEWER, "-c", image, "-s", image.with_suffix(".settings.json"))
    scene = image.with_suffix("") / "all.json"
    return json.loads(run(sys.executable, TOOLS / "score_scene.py", scene, image.with_suffix(".truth.json")))


class CellLight(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        folder = tempfile.TemporaryDirectory()
        cls.addClassCleanup(folder.cleanup)
        cls.folder = Path(folder.name)
        cls.clean = cls.folder / "small.png"
        run(sys.executable, TOOLS / "make_phantom.py", cls.clean, "--preset", "small", "--seed", "222")
        cls.truth = json.loads(cls.clean.with_suffix(".truth.json").read_text())

    def glow(self, name, *options):
        image = self.folder / name
        run(sys.executable, TOOLS / "defects" / "cell_light.py", self.clean, image, *options)
        return image

    def test_it_lays_the_glow_asked_for_over_the_cell_alone(self):
        image = self.glow("glow.png", "--level", "0.5")
        centre = np.array(self.truth["adhesion_centres"]).mean(axis=0) - 1
        markers = np.rint(np.array(self.truth["observed"]) - 1).astype(int)
        outside = np.linalg.norm(markers - centre, axis=1) > 110

        def rise_over_height(path):
            """How far the ground under the cell lies above that far from it, in markers' heights far from it."""
            picture = np.asarray(Image.open(path), dtype=float)
            rows, columns = np.indices(picture.shape)
            distance = np.hypot(columns - centre[0], rows - centre[1])
            ground_in, ground_out = np.median(picture[distance < 30]), np.median(picture[distance > 110])
            height = np.median(picture[markers[outside, 1], markers[outside, 0]]) - ground_out
            return (ground_in - ground_out) / height

        self.assertAlmostEqual(rise_over_height(image) - rise_over_height(self.clean), 0.5, delta=0.05)
        self.assertEqual(image.with_suffix(".truth.json").read_text(), self.clean.with_suffix(".truth.json").read_text())

    def test_a_smooth_glow_leaves_the_tractions_of_the_clean_image(self):
        clean = analyse(self.clean)
        lit = analyse(self.glow("smooth.png", "--level", "0.5"))
        self.assertLess(lit["traction"], 1.15 * clean["traction"])
        self.assertLess(lit["position_px"], 1.25 * clean["position_px"])

    def test_marks_burnt_in_are_not_taken_for_a_cells_light(self):
        # A scale bar and the blocks of its label, in the corner where they are put, at the grey that the brightest
        # markers reach, as in an 8-bit image.
        picture = np.array(Image.open(self.clean))
        ground = np.median(picture)
        top, left = picture.shape[0] - 30, picture.shape[1] - 95
        picture[top + 20 : top + 28, left : left + 90] = 255
        for k in range(4):
            picture[top : top + 16, left + 4 + 18 * k : left + 16 + 18 * k] = 255
            picture[top + 4 : top + 12, left + 8 + 18 * k : left + 12 + 18 * k] = ground
        image = self.folder / "burnt.png"
        Image.fromarray(picture).save(image)
        for suffix in (".truth.json", ".settings.json"):
            image.with_suffix(suffix).write_text(self.clean.with_suffix(suffix).read_text())
        result = subprocess.run(
            [VIEWER, "-c", str(image), "-s", str(image.with_suffix(".settings.json"))], capture_output=True, text=True
        )
        output = result.stdout + result.stderr
        self.assertNotIn("The markers' places near", output)
        self.assertEqual(result.returncode, 0, output[-2000:])
        scene = json.loads((image.with_suffix("") / "all.json").read_text())
        self.assertEqual(scene["phase"]["phase_enumeration"], 4)

    def test_the_ridges_of_a_glow_textured_over_several_pixels_are_no_fibre(self):
        # A glow as bright as the markers, textured by 0.3 of it at 6 and 8 px: its ridges stand above the glow beside
        # them as a faint fibre does, but fall slowly and have no flat background beside them.
        for texture in ("6", "8"):
            image = self.glow(f"ridges-{texture}.png", "--level", "1", "--texture", texture, "--contrast", "0.3",
                              "--seed", "1")
            run(VIEWER, "-c", image, "-s", image.with_suffix(".settings.json"), "-e", "1")
            verdicts = json.loads((image.with_suffix("") / "all.json").read_text())["mesh"]["verdicts"]
            self.assertNotIn("fibre", verdicts, f"texture at {texture} px")

    def test_light_as_fine_as_the_markers_is_refused_with_its_place_and_nothing_written(self):
        image = self.glow("fine.png", "--level", "0.5", "--texture", "1", "--contrast", "0.3", "--seed", "5")
        result = subprocess.run(
            [VIEWER, "-c", str(image), "-s", str(image.with_suffix(".settings.json"))], capture_output=True, text=True
        )
        self.assertNotEqual(result.returncode, 0)
        # Refused by the places, or by the gap that the stretches of them that are off leave under the cell.
        refusal = re.search(r"(?:The markers' places|The lattice has a gap of .*?) near \((\d+), (\d+)\)",
                            result.stdout + result.stderr)
        self.assertIsNotNone(refusal, result.stdout[-2000:] + result.stderr[-2000:])
        self.assertIn("as light that no marker explains", result.stdout + result.stderr)
        adhesions = np.array(self.truth["adhesion_centres"])
        centre = adhesions.mean(axis=0)
        glow_radius = 1.2 * np.linalg.norm(adhesions - centre, axis=1).mean()  # as cell_light.py lays it
        self.assertLess(np.linalg.norm(np.array(refusal.groups(), dtype=float) - centre), glow_radius)
        self.assertFalse((image.with_suffix("") / "all.json").exists())


if __name__ == "__main__":
    unittest.main()
