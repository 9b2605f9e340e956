"""Sound images that a check once refused run: sound_images_test.py VIEWER SOURCE_FOLDER"""
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

VIEWER, ROOT = sys.argv.pop(1), Path(sys.argv.pop(1))

# Images of the sweep of sound images, by the make_phantom.py options that render them, so that they stay the same
# images when the sweep draws other sizes.
SPECKS_BESIDE_MARKERS = {
    486: (".png", "--seed=486 --angle=47.92 --pull=0.287 --cell-radius=55.0 --adhesions=10 --adhesion-width=6.69 "
                  "--photons=12311.5 --missing=0.0078 --spurious=0.0021 --width=691 --height=1009"),
    550: (".png", "--seed=550 --angle=1.83 --pull=0.729 --cell-radius=73.3 --adhesions=6 --adhesion-width=9.4 "
                  "--photons=7301.2 --missing=0.0092 --spurious=0.0018 --width=852 --height=562"),
}
NOISE_AT_MISSING_MARKERS = {
    492: (".tif", "--seed=492 --angle=42.77 --pull=0.39 --cell-radius=95.8 --adhesions=7 --adhesion-width=6.97 "
                  "--photons=149.8 --missing=0.009 --spurious=0.0023 --width=438 --height=754"),
    515: (".tif", "--seed=515 --angle=54.75 --pull=0.768 --cell-radius=112.1 --adhesions=10 --adhesion-width=11.19 "
                  "--photons=126.5 --missing=0.0037 --spurious=0.0015 --width=535 --height=553"),
}

A_STEEP_PULL_BESIDE_SPECKS = {
    131: (".tif", "--seed=131 --angle=25.81 --pull=0.963 --cell-radius=107.1 --adhesions=5 --adhesion-width=10.29 "
                  "--photons=15683.6 --missing=0.0066 --spurious=0.0014 --width=850 --height=611"),
}

# A pull of nearly a spacing beside adhesions narrower than it, which bends the displacement so sharply from one marker
# to the next that a sound marker steps beyond its neighbours as a shifted row's does.
A_SHARP_PULL_BESIDE_NARROW_ADHESIONS = {
    244: (".tif", "--seed=244 --angle=5.41 --pull=0.932 --cell-radius=55.3 --adhesions=12 --adhesion-width=6.56 "
                  "--photons=16128.3 --missing=0.0098 --spurious=0.0024 --width=396 --height=806"),
    669: (".png", "--seed=669 --angle=52.92 --pull=0.971 --cell-radius=76.7 --adhesions=7 --adhesion-width=7.77 "
                  "--photons=3657.1 --missing=0.0029 --spurious=0.0014 --width=1008 --height=452"),
}


def render(folder, seed, suffix, options):
    image = Path(folder) / f"sound{seed}{suffix}"
    subprocess.run([sys.executable, str(ROOT / "tools" / "make_phantom.py"), str(image), *options.split()],
                   check=True, capture_output=True)
    return image


class SoundImages(unittest.TestCase):
    def run_images(self, images, check=None):
        """Runs each image to its relaxed lattice; `check(seed, scene)` looks at the scene."""
        for seed, (suffix, options) in images.items():
            with self.subTest(seed=seed), tempfile.TemporaryDirectory() as folder:
                image = render(folder, seed, suffix, options)
                done = subprocess.run([VIEWER, "-c", str(image), "-s", str(image.with_suffix(".settings.json")),
                                       "-e", "2"], capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                if check:
                    check(seed, json.loads((image.parent / image.stem / "all.json").read_text()))

    def test_specks_of_dirt_beside_markers_are_no_cells_light(self):
        # Bright images with specks of dirt beside markers near the lattice's end, which the light check once took
        # for light that no marker explains. On 550 some specks drag the fits of the markers beside them, which are
        # left out as dragged (5 of its 5,271 sites; none were with a bound ten times as high, and they were measured).
        def dragged_markers_left_out(seed, scene):
            dragged = scene["mesh"]["verdicts"].count("dragged")
            if seed == 550:
                self.assertTrue(1 <= dragged <= 20, f"{dragged} markers judged dragged")

        self.run_images(SPECKS_BESIDE_MARKERS, dragged_markers_left_out)

    def test_noise_fitted_at_a_missing_markers_site_is_no_printed_step(self):
        # Dim images in which detection fitted the noise at a missing marker's site, 2.2 to 2.3 px off it, which the
        # check of printed steps once took for a marker stepped beyond its neighbours.
        self.run_images(NOISE_AT_MISSING_MARKERS)

    def test_a_marker_beside_specks_under_a_steep_pull_is_no_printed_step(self):
        # A strong pull beside an adhesion, where the speck judgement left out three of a sound marker's neighbours:
        # the three left lie to one side, and the pull's gradient moved it beyond them.
        self.run_images(A_STEEP_PULL_BESIDE_SPECKS)

    def test_a_sharp_pull_beside_adhesions_narrower_than_the_spacing_is_no_printed_step(self):
        # The marker that steps lies on the smooth field through the markers around it, as no shifted row's does.
        self.run_images(A_SHARP_PULL_BESIDE_NARROW_ADHESIONS)

    def test_a_marker_dragged_across_that_pull_is_refused_where_it_lies(self):
        # The marker nearest an adhesion of seed 244, moved in the scene a quarter of a spacing across the pull there,
        # as a speck beside it would drag its fit; a neighbour of it is then left out as a speck, and its place, so far
        # off its site, must not decide which of the others are opposite.
        with tempfile.TemporaryDirectory() as folder:
            image = render(folder, 244, *A_SHARP_PULL_BESIDE_NARROW_ADHESIONS[244])
            settings = str(image.with_suffix(".settings.json"))
            subprocess.run([VIEWER, "-c", str(image), "-s", settings, "-e", "1"], check=True, capture_output=True)
            scene = json.loads((image.parent / image.stem / "all.json").read_text())
            detected = scene["mesh"]["detected"]
            count, xs, ys = detected["rows"], detected["data"][:detected["rows"]], detected["data"][detected["rows"]:]
            marker = min(range(count), key=lambda k: (xs[k] - 165.8) ** 2 + (ys[k] - 352.0) ** 2)
            for positions in (scene["mesh"][name] for name in ("detected", "moved", "points")):
                positions["data"][marker] -= 2.13
                positions["data"][count + marker] += 1.30
            edited = Path(folder) / "dragged.json"
            edited.write_text(json.dumps(scene))
            done = subprocess.run([VIEWER, "-c", str(image), "-s", settings, "-f", str(edited), "-b", "2", "-e", "2"],
                                  capture_output=True, text=True)
            self.assertNotEqual(done.returncode, 0, done.stdout)
            self.assertIn("The lattice is printed wrongly near (164, 353): a marker there", done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
