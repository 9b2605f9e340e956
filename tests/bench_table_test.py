"""Runs bench/run.py on its smallest image: bench_table_test.py VIEWER SOURCE_FOLDER

The bench tells the steps of a run apart by the lines that the program prints, and this keeps it from falling behind
them. What the steps took is not held to anything.
"""
import importlib.util
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

VIEWER, ROOT = Path(sys.argv.pop(1)).resolve(), Path(sys.argv.pop(1)).resolve()


def bench_steps():
    spec = importlib.util.spec_from_file_location("bench_run", ROOT / "bench" / "run.py")
    bench = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(bench)
    return bench.STEPS, bench.ERRORS


def run_bench(viewer, folder):
    command = [sys.executable, ROOT / "bench" / "run.py", "small", "--table-only", "--viewer", viewer, "--phantoms", folder]
    return subprocess.run(command, capture_output=True, text=True)


class BenchTable(unittest.TestCase):
    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))

    def test_it_times_every_step_of_a_run_and_scores_it(self):
        run = run_bench(VIEWER, self.folder)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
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


if __name__ == "__main__":
    unittest.main()
