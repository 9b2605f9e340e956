"""Runs the outside build of the library's README, as it is written there, in a new folder whose home holds the prefix,
on a path without `make`, then runs the program it built and asks the package for versions:
package_test.py BUILD_FOLDER VERSION CXX CXXFLAGS, the version of the project and the compiler and flags of the build,
which reach the outside build through the environment, as a user's own would."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD, VERSION, CXX, CXXFLAGS = Path(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
del sys.argv[1:]
LIBRARY = Path(__file__).parent.parent


def outside_build_commands():
    """The shell block of the README that installs the build."""
    blocks = re.findall(r"```sh\n(.*?)```", (LIBRARY / "README.md").read_text(), re.DOTALL)
    return next(block for block in blocks if "cmake --install" in block)


def path_without_make(folder):
    """A folder of links to every program on PATH but make, the tool of CMake's default generator."""
    folder.mkdir()
    for directory in os.environ["PATH"].split(os.pathsep):
        for program in Path(directory).glob("*") if Path(directory).is_dir() else []:
            link = folder / program.name
            if program.name not in ("make", "gmake") and not link.exists() and os.access(program, os.X_OK):
                link.symlink_to(program)
    return str(folder)


def run(*command, cwd=None, env=None):
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} failed:\n{result.stdout}\n{result.stderr}")
    return result


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(cls.enterClassContext(tempfile.TemporaryDirectory()))
        # The README's commands run at the root of the tree: there `orbenta` is the library and `build` the build.
        (cls.folder / "orbenta").symlink_to(LIBRARY.resolve())
        (cls.folder / "build").mkdir()
        (cls.folder / "build" / "cmake_install.cmake").symlink_to((BUILD / "cmake_install.cmake").resolve())
        cls.environment = {
            **os.environ, "HOME": str(cls.folder / "home"), "PATH": path_without_make(cls.folder / "bin"),
            "CXX": CXX, "CXXFLAGS": CXXFLAGS,
        }
        for variable in "MAKEFLAGS", "CMAKE_GENERATOR", "CMAKE_BUILD_TYPE", "CMAKE_PREFIX_PATH":
            cls.environment.pop(variable, None)
        if shutil.which("ccache"):
            cls.environment["CMAKE_CXX_COMPILER_LAUNCHER"] = shutil.which("ccache")
        cls.prefix = cls.folder / "home" / ".local"
        run("bash", "-e", "-c", outside_build_commands(), cwd=cls.folder, env=cls.environment)

    def test_the_readme_builds_a_program_that_runs(self):
        work = self.folder / "run"
        shutil.copytree(LIBRARY / "examples", work)
        run(self.folder / "build" / "solve" / "solve", "plate.json", cwd=work)
        self.assertLess(json.loads((work / "report.json").read_text())["err_l2"], 2e-6)

    def test_the_package_holds_the_public_headers_alone(self):
        self.assertTrue((self.prefix / "bin" / "viewer").is_file())
        include = self.prefix / "include"
        self.assertEqual(sorted(p.name for p in include.iterdir()), ["orbenta"])
        self.assertTrue((include / "orbenta" / "driver" / "State.hpp").is_file())
        self.assertFalse((include / "orbenta" / "solver" / "LinearSolverHypre.hpp").exists())
        # Each quoted include of an installed header is installed too.
        for header in include.rglob("*.hpp"):
            for included in re.findall(r'^#include "([^"]+)"', header.read_text(), re.MULTILINE):
                roots = include, include / "orbenta" / "layers"
                self.assertTrue(any((root / included).is_file() for root in roots), f"{header}: {included}")

    def test_the_pipeline_includes_only_headers_of_the_package(self):
        # It uses the library as any other program would.
        include = self.prefix / "include"
        for folder in "src", "app":
            for source in (LIBRARY.parent / folder).rglob("*.[ch]pp"):
                for included in re.findall(r'^#include [<"](orbenta/[^">]+)', source.read_text(), re.MULTILINE):
                    self.assertTrue((include / included).is_file(), f"{source}: {included}")

    def configure(self, name, body):
        """Configures a project of its own whose CMakeLists.txt holds `body`, and returns what CMake printed."""
        project = self.folder / name
        project.mkdir()
        (project / "CMakeLists.txt").write_text(
            f"cmake_minimum_required(VERSION 3.25)\nproject(program LANGUAGES CXX)\n{body}")
        return subprocess.run(
            ["cmake", "-S", project, "-B", project / "build", "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={self.prefix}"],
            env=self.environment, capture_output=True, text=True)

    def test_a_program_keeps_its_own_mpi_as_it_would_be_without_the_package(self):
        result = self.configure("own-mpi", "find_package(orbenta REQUIRED)\nfind_package(MPI REQUIRED COMPONENTS CXX)\n"
                                "get_target_property(definitions MPI::MPI_CXX INTERFACE_COMPILE_DEFINITIONS)\n"
                                "message(STATUS \"skip=[${MPI_CXX_SKIP_MPICXX}] definitions=[${definitions}]\")\n")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotIn("skip=[ON]", result.stdout)
        self.assertNotIn("SKIP_MPICXX", result.stdout)

    def test_a_request_for_a_version_is_answered_by_the_rule_of_the_major_version(self):
        major, minor = map(int, VERSION.split(".")[:2])
        for request, found in (f"{major}.{minor}", True), (f"{major}", True), (f"{major + 1}.0", False):
            with self.subTest(request=request):
                result = self.configure(f"asks-{request}", f"find_package(orbenta {request} REQUIRED)\n"
                                        "message(STATUS \"orbenta ${orbenta_VERSION}\")\n")
                self.assertEqual(result.returncode == 0, found, result.stdout + result.stderr)
                if found:
                    self.assertIn(f"-- orbenta {VERSION}\n", result.stdout)
                else:
                    self.assertIn(f"version: {VERSION}", result.stderr)


unittest.main()
