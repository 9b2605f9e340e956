"""Runs the viewer on a virtual display and works it with xdotool. Everything waits on a condition, not on the clock."""

import contextlib
import os
import subprocess
import tempfile
import time

from PIL import ImageGrab

HOVERED = (52, 152, 219)
PRESSED = (28, 120, 200)


class Desktop:
    """A display the size of the viewer's window, with the viewer on it."""

    def __init__(self, viewer, *arguments):
        self.command = [viewer, *map(str, arguments)]
        self.cleanup = contextlib.ExitStack()

    def __enter__(self):
        xvfb = ["Xvfb", "-displayfd", "1", "-screen", "0", "1400x1280x24", "-nolisten", "tcp", "-noreset"]
        server = self.start(xvfb, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.display = ":" + server.stdout.readline().strip()
        self.environment = dict(os.environ, DISPLAY=self.display, LIBGL_ALWAYS_SOFTWARE="1")
        self.log = self.cleanup.enter_context(tempfile.NamedTemporaryFile())
        self.viewer = self.start(self.command, env=self.environment, stdout=self.log, stderr=self.log)
        return self

    def __exit__(self, failure, *_):
        if failure:
            print(self.output())
        self.cleanup.close()

    def start(self, command, **options):
        process = self.cleanup.enter_context(subprocess.Popen(command, **options))
        self.cleanup.callback(process.terminate)
        return process

    def output(self):
        with open(self.log.name) as log:
            return log.read()

    def screenshot(self):
        return ImageGrab.grab(xdisplay=self.display)

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *map(str, arguments)], env=self.environment, capture_output=True).returncode

    def wait_for(self, what, condition, patience=240):
        deadline = time.monotonic() + patience
        while not condition():
            assert self.viewer.poll() is None, f"the viewer ended while waiting for {what}"
            assert time.monotonic() < deadline, f"gave up waiting for {what}"
            time.sleep(0.05)

    def wait_for_window(self):
        self.wait_for("the window", lambda: self.xdotool("search", "--name", "Florvane viewer", "windowfocus") == 0)

    def wait_for_colour(self, position, colour):
        self.wait_for(f"{colour} at {position}", lambda: self.screenshot().getpixel(position) == colour)

    def press(self, position):
        """Clicks the button at a spot beside its label, once it is enabled and no popup covers it."""
        self.xdotool("mousemove", *position)
        self.wait_for_colour(position, HOVERED)
        self.xdotool("mousedown", 1)
        self.wait_for_colour(position, PRESSED)
        self.xdotool("mouseup", 1)

    def run_step(self, position, report):
        """Presses a button, and waits for the line that its step prints last."""
        earlier = self.output().count(report)
        self.press(position)
        self.wait_for(repr(report), lambda: self.output().count(report) > earlier)
