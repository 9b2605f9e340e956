"""Sound images that a check once refused run: sound_images_test.py VIEWER SOURCE_FOLDER"""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

VIEWER, ROOT = sys.argv.pop(1), Path(sys.argv.pop(1))


class SoundImages(unittest.TestCase):
    def test_specks_of_dirt_beside_markers_are_no_cells_light(self):
        # Bright images of the sweep, each with specks of dirt beside markers near the lattice's end, which the light
        # check once took for light that no marker explains.
        for seed in (486, 550):
            with self.subTest(seed=seed), tempfile.TemporaryDirectory() as folder:
                done = subprocess.run([sys.executable, str(ROOT / "tools" / "sound_sweep.py"), folder, "--seed",
                                       str(seed), "--count", "1", "--jobs", "1", "--viewer", VIEWER],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
