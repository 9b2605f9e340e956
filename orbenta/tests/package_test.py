"""Installs the build into a new folder, builds the example against the package there, as a program of its own, and
runs it: package_test.py BUILD_FOLDER [CMAKE_ARGUMENTS...], the arguments for configuring the example."""
import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD, CONFIGURATION = Path(sys.argv[1]), sys.argv[2:]
del sys.argv[1:]
EXAMPLES = Path(__file__).parent.parent / "examples"


def run(*command, cwd=None):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} failed:\n{result.stdout}\n{result.stderr}")
    return result


class Package(unittest.TestCase):
    def test_an_outside_program_builds_and_runs(self):
        with tempfile.TemporaryDirectory() as folder:
            prefix, outside, work = (Path(folder) / name for name in ("prefix", "build", "run"))
            run("cmake", "--install", BUILD, "--prefix", prefix)
            self.assertTrue((prefix / "bin" / "viewer").is_file())
            self.assertEqual(sorted(p.name for p in (prefix / "include").iterdir()), ["orbenta"])
            self.assertTrue((prefix / "include" / "orbenta" / "driver" / "State.hpp").is_file())
            self.assertFalse((prefix / "include" / "orbenta" / "solver" / "LinearSolverHypre.hpp").exists())

            launcher = [f"-DCMAKE_CXX_COMPILER_LAUNCHER={shutil.which('ccache')}"] if shutil.which("ccache") else []
            run("cmake", "-S", EXAMPLES, "-B", outside, "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={prefix}", *CONFIGURATION,
                *launcher)
            run("cmake", "--build", outside)

            shutil.copytree(EXAMPLES, work)
            run(outside / "solve", "plate.json", cwd=work)
            self.assertLess(json.loads((work / "report.json").read_text())["err_l2"], 2e-6)


unittest.main()
