"""Runs bench/run.py on its smallest image: bench_table_test.py VIEWER SOURCE_FOLDER

The bench tells the steps of a run apart by the lines that the program prints, and this keeps it from falling behind
them. What the steps took is not held to anything.
"""
import contextlib
import importlib.util
import io
import os
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

VIEWER, ROOT = Path(sys.argv.pop(1)).resolve(), Path(sys.argv.pop(1)).resolve()


def bench_steps():
    bench = bench_module()
    return bench.STEPS, bench.ERRORS


def bench_module():
    spec = importlib.util.spec_from_file_location("bench_run", ROOT / "bench" / "run.py")
    bench = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(bench)
    return bench


def run_bench(viewer, folder, cores=None):
    command = [sys.executable, ROOT / "bench" / "run.py", "small", "--table-only", "--viewer", viewer, "--phantoms", folder]
    return subprocess.run(command, capture_output=True, text=True,
                          preexec_fn=None if cores is None else lambda: os.sched_setaffinity(0, cores))


class BenchTable(unittest.TestCase):
    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def test_it_times_every_step_of_a_run_and_scores_it(self):
        # All the cores but one, which the footer counts rather than the machine's.
        cores = sorted(os.sched_getaffinity(0))
        cores = cores[:-1] if len(cores) > 1 else cores
        run = run_bench(VIEWER, self.folder, cores)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertRegex(run.stdout, rf"\n{len(cores)} cores, load average ")
        rows = dict(re.findall(r"^\| ?(.*?) \| (.+?) \|$", run.stdout, re.MULTILINE))
        self.assertEqual(rows.get(""), "small", run.stdout)
        steps, errors = bench_steps()
        for step in steps:
            self.assertRegex(rows.get(step, ""), r"^\d+\.\d\d s$", step)
        self.assertRegex(rows.get("**Whole run**", ""), r"^\*\*\d+\.\d s\*\*$")
        self.assertRegex(rows.get("Peak memory", ""), r"^\d+\.\d GB$")
        for label in ("Markers", "Tetrahedra"):
            self.assertRegex(rows.get(label, ""), r"^[1-9][\d,]*$", label)
        for label in errors.values():
            self.assertRegex(rows.get(label, ""), r"^\d+\.\d%$", label)

    def test_a_run_whose_lines_it_does_not_know_is_a_failure(self):
        run = run_bench("/bin/true", self.folder)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("printed no line that begins the step 'Detection'", run.stderr)


class LibraryBenchmarks(unittest.TestCase):
    """run.py's library part, on programs that stand in for the benchmarks."""

    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        self.bench = bench_module()
        self.bench.ROOT, self.bench.BUILD = self.folder, self.folder / "build"
        (self.folder / "bench").mkdir()
        self.bench.BUILD.mkdir()
        self.phantoms = self.folder / "phantoms"
        self.phantoms.mkdir()

    def stand_in(self, name, prints):
        (self.folder / "bench" / f"{name}.cpp").touch()
        program = self.bench.BUILD / f"bench_{name}"
        program.write_text(f"#!/bin/sh\necho \"$@\" >{program}.arguments\necho '{prints}'\n")
        program.chmod(0o755)
        return program

    def run_benchmarks(self):
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            try:
                self.bench.run_benchmarks(self.phantoms)
                failure = None
            except SystemExit as exit:
                failure = str(exit)
        return failure, output.getvalue()

    def test_a_case_that_errs_fails_the_run_and_one_without_its_phantom_does_not_run(self):
        self.stand_in("assembly", "BM_assembly 10 ms")
        self.stand_in("viewer_frame", "BM_frame ERROR OCCURRED: 'No analysed scene'")
        marker_near = self.stand_in("marker_near", "BM_click ERROR OCCURRED: 'Cannot read the image'")
        failure, output = self.run_benchmarks()
        self.assertIsNone(failure, output)
        self.assertIn(f"Left out bench_viewer_frame: there is no {self.phantoms / 'field.png'}", output)
        self.assertIn("Left out bench_marker_near", output)
        self.assertIn("BM_assembly 10 ms", output)

        # The field phantom without its analysed scene is left out still; the sensor phantom is given to its case.
        (self.phantoms / "field.png").touch()
        (self.phantoms / "sensor.png").touch()
        failure, output = self.run_benchmarks()
        self.assertIn("Left out bench_viewer_frame: there is no analysed scene beside", output)
        self.assertEqual(failure, "Benchmarks failed: bench_marker_near")
        self.assertEqual(Path(f"{marker_near}.arguments").read_text().strip(), str(self.phantoms / "sensor.png"))


if __name__ == "__main__":
    unittest.main()
