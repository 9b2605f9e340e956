"""Runs the library's example and reads what it exports with other people's readers: example_test.py PROGRAM"""
import json
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import meshio
import numpy as np
import scipy.io

PROGRAM = sys.argv.pop(1)
LIBRARY = Path(__file__).parent.parent


def grid_with_hexagons(n):
    """OBJ text of n x n cells, of which every eighth in each direction is joined to the next."""
    lines = [f"v {i / n} {j / n} 0" for j, i in np.ndindex(n + 1, n + 1)]
    for j, i in np.ndindex(n, n):
        width = {(3, 3): 2, (4, 3): 0}.get((i % 8, j % 8), 1)
        bottom = [j * (n + 1) + i + k + 1 for k in range(width + 1)]
        if width > 0:
            lines.append("f " + " ".join(map(str, bottom + [v + n + 1 for v in reversed(bottom)])))
    return "\n".join(lines) + "\n"


def grid_with_polyhedron(n):
    """HYBRID text of n x n x n cells, of which the middle one is not declared a hexahedron."""
    strides, cells, faces, elements = [(n + 1) ** 2, n + 1, 1], list(np.ndindex(n, n, n)), {}, []
    for cell in cells:
        ids = []
        for axis, end in np.ndindex(3, 2):
            first, u, v = np.dot(cell, strides) + end * strides[axis], strides[axis - 2], strides[axis - 1]
            ids.append(faces.setdefault((4, first, first + u, first + u + v, first + v), len(faces)))
        elements += [[6, *ids], [6, 0, 1, 0, 1, 0, 1]]
    rows = [[(n + 1) ** 3, len(faces), 3 * n**3], *np.ndindex(n + 1, n + 1, n + 1), *faces, *elements]
    rows += [[int(cell != (n // 2,) * 3)] for cell in cells] + [["KERNEL", n**3], *np.add(cells, 0.5)]
    return "".join(" ".join(map(str, row)) + "\n" for row in rows)


class Example(unittest.TestCase):
    def setUp(self):
        self.folder = Path(self.enterContext(tempfile.TemporaryDirectory()))
        shutil.copytree(LIBRARY / "examples", self.folder, dirs_exist_ok=True)

    def run_with(self, settings):
        (self.folder / "settings.json").write_text(json.dumps(settings))
        return subprocess.run([PROGRAM, "settings.json"], cwd=self.folder, capture_output=True, text=True)

    def solve(self, settings):
        result = self.run_with(settings)
        self.assertEqual(result.returncode, 0, result.stderr)

    def read_segments(self, name):
        rows = [line.split() for line in (self.folder / name).read_text().splitlines()]
        points = np.array([row[1:] for row in rows if row[:1] == ["v"]], dtype=float)
        return points[np.array([row[1:] for row in rows if row[:1] == ["l"]], dtype=int) - 1]

    def test_readme_shows_the_real_files(self):
        readme = (LIBRARY / "README.md").read_text()
        for name in "solve.cpp", "plate.json":
            self.assertIn((LIBRARY / "examples" / name).read_text(), readme)
        self.solve(json.loads((self.folder / "plate.json").read_text()))
        self.assertLess(json.loads((self.folder / "report.json").read_text())["err_l2"], 2e-6)

    def test_stress_fields_are_named_by_row_and_column(self):
        boundary = [{"id": "all", "value": ["0.2*x + 0.3*y", 0]}]
        self.solve({
            "mesh": "square.obj", "n_refs": 1, "vismesh_rel_area": 0.01, "problem": "GenericTensor",
            "problem_params": {"dirichlet_boundary": boundary}, "tensor_formulation": "SaintVenant",
            "params": {"lambda": 2, "mu": 1}, "export": {"vis_mesh": "u.vtu", "solution": "u.txt", "nodes": "x.txt"},
        })
        F = np.array([[1.2, 0.3], [0, 1]])
        strain = (F.T @ F - np.eye(2)) / 2
        P = F @ (2 * strain + 2 * np.trace(strain) * np.eye(2))
        fields = meshio.read(self.folder / "u.vtu").point_data
        for i, j in np.ndindex(2, 2):
            np.testing.assert_allclose(fields[f"tensor_value_{i + 1}{j + 1}"], P[i, j], rtol=1e-5)
        np.testing.assert_allclose(fields["scalar_value_avg"], fields["scalar_value"], rtol=1e-5)

        nodes, solution = np.loadtxt(self.folder / "x.txt"), np.loadtxt(self.folder / "u.txt")
        np.testing.assert_allclose(solution.reshape(-1, 2), nodes @ (F - np.eye(2)).T, atol=1e-8)

    def test_scalar_field_with_its_wires(self):
        exports = {"vis_mesh": "u.vtu", "wire_mesh": "wire.obj", "iso_mesh": "iso.obj"}
        self.solve({"mesh": "square.obj", "problem": "Linear", "vismesh_rel_area": 0.01, "export": exports})
        picture = meshio.read(self.folder / "u.vtu")
        self.assertEqual(set(picture.point_data), {"solution", "discr", "exact", "error"})
        np.testing.assert_allclose(picture.point_data["solution"].ravel(), picture.points[:, 0], atol=1e-5)

        def length(segments):
            return np.linalg.norm(segments[:, 0] - segments[:, 1], axis=1).sum()

        self.assertAlmostEqual(length(self.read_segments("wire.obj")), 4 + 2 * np.sqrt(2), places=5)
        isolines = self.read_segments("iso.obj")
        self.assertAlmostEqual(length(isolines), 20, places=4)
        np.testing.assert_allclose(isolines[..., 2], isolines[..., 0], atol=1e-6)

    def test_channel_flow_with_its_pressure_and_matrices(self):
        boundary = [{"id": side, "value": ["y*(1 - y)", 0]} for side in (1, 2, 4)]
        self.solve({
            "mesh": "square.obj", "n_refs": 1, "discr_order": 2, "vismesh_rel_area": 0.01, "problem": "GenericTensor",
            "problem_params": {"dirichlet_boundary": boundary}, "tensor_formulation": "Stokes",
            "params": {"viscosity": 3}, "export": {"vis_mesh": "u.vtu", "full_mat": "A.mtx", "stiffness_mat": "B.mtx"},
        })
        picture = meshio.read(self.folder / "u.vtu")
        np.testing.assert_allclose(picture.point_data["pressure"].ravel(), 6 * (1 - picture.points[:, 0]), atol=1e-5)

        full, constrained = (scipy.io.mmread(self.folder / name).toarray() for name in ("A.mtx", "B.mtx"))
        free = (constrained != np.eye(2 * 25 + 9)).any(axis=1)
        self.assertEqual((~free).sum(), 2 * 13)
        np.testing.assert_array_equal(full[free][:, free], constrained[free][:, free])

    def test_polytopes_keep_the_order_of_convergence(self):
        for name, write, sizes in ("grid.obj", grid_with_hexagons, (16, 32)), ("grid.hybrid", grid_with_polyhedron, (6, 12)):
            for space, order in ({"discr_order": 1}, 2), ({"discr_order": 2}, 3), ({"use_spline": True}, 3):
                with self.subTest(mesh=name, **space):
                    errors = []
                    for n in sizes:
                        (self.folder / name).write_text(write(n))
                        self.solve({
                            "mesh": name, "problem": "ElasticExact" if name == "grid.obj" else "Zero_BC", **space,
                            "output": "report.json", "vismesh_rel_area": 1, "export": {"vis_mesh": "u.vtu"},
                        })
                        report = json.loads((self.folder / "report.json").read_text())
                        self.assertGreater(report["count_non_regular"], 0)
                        errors.append(report["err_l2"])
                    self.assertGreater(np.log2(errors[0] / errors[1]), order - 0.25)
                    self.assertTrue(np.isfinite(meshio.read(self.folder / "u.vtu").point_data["solution"]).all())

    def test_failures_are_reported(self):
        for settings, message in [
            ({"mesh": "missing.obj"}, "missing.obj"),
            ({"mesh": "square.obj", "bc_tag": "missing.txt"}, "missing.txt"),
            ({"mesh": "square.obj", "vismesh_rel_area": 1, "export": {"vis_mesh": "no/u.vtu"}}, "no/u.vtu"),
        ]:
            result = self.run_with(settings)
            self.assertEqual(result.returncode, 1)
            self.assertIn(message, result.stdout + result.stderr)


unittest.main()
