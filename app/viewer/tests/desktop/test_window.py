"""The real program in a real window. The environment variable VIEWER names the program."""

import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import numpy as np
from PIL import Image
from scipy import ndimage

from desktop import HOVERED, Desktop

VIEWER = os.environ["VIEWER"]
DATA = Path(__file__).parents[4] / "data"

# A spot on each button, beside its label.
DETECT = (30, 190)
TO_MESHING = (62, 406)
TO_ANALYSIS = (62, 229)  # Below the point tools of stage 2.
BUILD_MESH = (20, 335)
TO_RESULTS = (62, 388)

RIGHT_OF_PANEL = (300, 30, 1400, 1280)
POINT_COLOUR = (41, 128, 185)
BUTTON = (41, 98, 150)
POPUP = (37, 42, 50)
NOTICE = (700, 650)  # Inside the notice in the middle of the window.


def centres(mask):
    labels, count = ndimage.label(mask)
    return np.array(sorted(ndimage.center_of_mass(mask, labels, range(1, count + 1))))


def processor_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def tractions(scene):
    return np.array(scene["analysis"]["traction_forces"]["data"])


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def test_stages_give_the_tractions_of_the_batch_run(self):
        image, settings = self.folder / "small.png", self.folder / "settings.json"
        scene = self.folder / "small" / "all.json"
        shutil.copy(DATA / "small.png", image)
        settings.write_text(json.dumps({"analysis_settings": {"mesh_size": 0.5, "padding_size": 8, "thickness": 10}}))
        subprocess.run([VIEWER, "-c", image, "-s", settings], check=True, stdout=subprocess.DEVNULL)
        expected = json.loads(scene.read_text())
        scene.unlink()

        with Desktop(VIEWER, image, "-s", settings) as desktop:
            desktop.wait_for_window()
            desktop.run_step(DETECT, "Detection took")
            desktop.run_step(TO_MESHING, "Untangling took")
            desktop.run_step(TO_ANALYSIS, "Relaxation took")
            desktop.run_step(BUILD_MESH, "Building the slab took")
            desktop.run_step(TO_RESULTS, "Analysis took")
            desktop.xdotool("key", "ctrl+s")
            desktop.wait_for("the scene", scene.exists)

        saved = json.loads(scene.read_text())
        self.assertEqual(saved["phase"]["phase_enumeration"], 4)
        np.testing.assert_allclose(tractions(saved), tractions(expected), atol=1e-5 * tractions(expected).max())

    @contextlib.contextmanager
    def slow_analysis(self):
        """The window, once an analysis that takes some seconds has started and its notice is on screen."""
        image, settings = self.folder / "small.png", self.folder / "settings.json"
        shutil.copy(DATA / "small.png", image)
        slow = {"mesh_size": 0.2, "padding_size": 8, "thickness": 10, "formulation": "NeoHookean"}
        settings.write_text(json.dumps({"analysis_settings": slow}))
        with Desktop(VIEWER, image, "-s", settings) as desktop:
            desktop.wait_for_window()
            desktop.run_step(DETECT, "Detection took")
            desktop.run_step(TO_MESHING, "Untangling took")
            desktop.run_step(TO_ANALYSIS, "Relaxation took")
            desktop.run_step(BUILD_MESH, "Building the slab took")
            desktop.press(TO_RESULTS)
            desktop.wait_for("the notice", lambda: desktop.screenshot().getpixel(NOTICE) == POPUP)
            yield desktop

    def test_a_long_step_leaves_the_window_drawing_and_laid_out(self):
        patch = (500, 700, 1000, 1000)
        with self.slow_analysis() as desktop:
            running = lambda: "Analysis took" not in desktop.output()
            seen = lambda: np.asarray(desktop.screenshot().crop(patch), dtype=int)
            like = lambda picture: (np.abs(seen() - picture) > 30).mean() < 0.01
            # The notice dims what lies behind it over a few frames.
            pictures = [seen()]
            desktop.wait_for("the dimming to end", lambda: time.sleep(0.2) or like(pictures[-1]) or pictures.append(seen()))
            before = pictures[-1]
            like_before = lambda: like(before)

            cover = desktop.start(["xmessage", "-geometry", "500x300+500+700", "over the viewer"], env=desktop.environment)
            desktop.wait_for("the cover", lambda: not like_before())
            cover.terminate()
            cover.wait()
            desktop.wait_for("the patch to be painted again", like_before, patience=1)
            self.assertTrue(running(), "the analysis must outlast the cover")

            desktop.xdotool("search", "--name", "Florvane viewer", "windowsize", 800, 600)
            desktop.wait_for("the notice in the middle", lambda: desktop.screenshot().getpixel((400, 300)) == POPUP, patience=1)
            self.assertTrue(running(), "the analysis must outlast the resize")
            desktop.wait_for("the analysis", lambda: not running())

    def test_the_end_of_a_step_is_drawn_without_input(self):
        with self.slow_analysis() as desktop:
            # A close asked for during the step waits for it, and then asks whether to save the analysis.
            desktop.xdotool("key", "alt+F4")
            last_input = time.monotonic()
            desktop.wait_for("the analysis", lambda: "Analysis took" in desktop.output())
            self.assertGreater(time.monotonic() - last_input, 1.5, "the step must outlast the frames after an input")
            answers = lambda: np.asarray(desktop.screenshot().crop((450, 600, 950, 700)))
            # The question's default answer, which is highlighted.
            desktop.wait_for("the question", lambda: (answers() == HOVERED).all(axis=2).sum() > 500, patience=5)

    def test_points_are_drawn_on_their_markers_over_true_greys(self):
        markers = [(40.3, 30.2), (150.6, 22.7), (90.1, 70.4), (171.2, 118.8), (60.7, 101.3)]
        rows, columns = np.mgrid[:150, :203]
        spots = sum(np.exp(-((columns - x) ** 2 + (rows - y) ** 2) / 4.5) for x, y in markers)
        greys = np.round(60 + 195 * spots / spots.max()).astype(np.uint8)
        greys[0, 0] = 0
        Image.fromarray(greys).save(self.folder / "dots.png")

        with Desktop(VIEWER, self.folder / "dots.png") as desktop:
            view = lambda: np.asarray(desktop.screenshot().crop(RIGHT_OF_PANEL))
            points = lambda: centres((view() == POINT_COLOUR).all(axis=2))
            desktop.wait_for_colour((700, 640), (60, 60, 60))
            dots = centres(ndimage.binary_fill_holes(view()[..., 0] == 60) & (view()[..., 0] > 150))
            desktop.run_step(DETECT, "Detection took")
            desktop.wait_for("the points", lambda: len(points()) == len(markers))
            np.testing.assert_allclose(points(), dots, atol=0.75)  # An image pixel is four of the screen's.

    def test_the_picture_is_drawn_the_way_up_its_file_holds_it(self):
        blocks = np.random.default_rng(7).integers(60, 200, size=(10, 14))
        greys = np.kron(blocks, np.ones((15, 15)))[:, :203].astype(np.uint8)
        greys[0, 0], greys[-1, -1] = 0, 255  # which the window shows as they are, and nothing else white
        Image.fromarray(greys).save(self.folder / "blocks.png")

        with Desktop(VIEWER, self.folder / "blocks.png") as desktop:
            desktop.wait_for_window()
            desktop.wait_for_colour(DETECT, BUTTON)
            view = lambda: desktop.screenshot().crop(RIGHT_OF_PANEL).convert("L")
            grey = lambda: np.asarray(view()) < 250
            desktop.wait_for("the picture", lambda: grey().mean() > 0.3)
            drawn = view().crop(Image.fromarray(grey()).getbbox()).resize(greys.shape[::-1], Image.BOX)
            difference = lambda picture: np.abs(np.asarray(drawn, dtype=float) - picture).mean()
            self.assertLess(difference(greys), 8)
            for turned in np.flipud(greys), np.fliplr(greys):
                self.assertGreater(difference(turned), 30)

    def test_an_idle_window_sleeps_and_wakes_on_input(self):
        with Desktop(VIEWER, DATA / "small.png") as desktop:
            desktop.wait_for_window()
            desktop.wait_for_colour(DETECT, BUTTON)
            time.sleep(1.5)  # Past the frames that follow the last event.
            before = processor_seconds(desktop.viewer.pid)
            time.sleep(2)
            self.assertLess(processor_seconds(desktop.viewer.pid) - before, 0.2)
            desktop.xdotool("mousemove", *DETECT)
            desktop.wait_for_colour(DETECT, HOVERED)

    def test_without_a_display_it_points_to_the_batch_run(self):
        environment = {name: value for name, value in os.environ.items() if "DISPLAY" not in name}
        run = subprocess.run([VIEWER, DATA / "small.png"], env=environment, capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("-c", run.stderr)


if __name__ == "__main__":
    unittest.main()
