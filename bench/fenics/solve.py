#!/usr/bin/python3
"""Solves the slab of an analysis again with dolfinx, and compares the displacements and the times of the solves.

The slab comes from bench_slab_export (ninja -C build bench_slab_export), run on the scene of a batch run:

    build/bench_slab_export data/cell.png data/cell/all.json build/slab.json
    /usr/bin/time -v bench/fenics/solve.py build/slab.json

The problem is the analysis's own: the slab's vertices and tetrahedra, linear elasticity with linear (P1) elements,
the bottom fixed, the top held in x and y at the displacement that the analysis gave its vertices there and free in z,
the walls free. It is solved by conjugate gradients preconditioned by BoomerAMG on the three components, to the same
relative residual (1e-7, in the 2-norm) and with the multigrid options of the analysis's solver. Then the
displacements of the surface's vertices, where the analysis keeps them, are compared: the top's z and the walls' are
the solution's own.

Needs dolfinx (Debian's python3-dolfinx), which the project does not: this is a measurement, not a test.
"""
import argparse
import json
import time
from pathlib import Path

import numpy as np


def matrix(record):
    """A matrix as the scene files write it, column by column."""
    return np.array(record["data"]).reshape((record["rows"], record["cols"]), order="F")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("slab", type=Path, help="the file that bench_slab_export wrote")
    args = parser.parse_args()

    started = time.perf_counter()
    slab = json.loads(args.slab.read_text())
    if slab["formulation"] != "LinearElasticity":
        raise SystemExit(f"The slab was analysed as {slab['formulation']}; this solves linear elasticity only")
    vertices = matrix(slab["V"]).astype(np.float64)
    tetrahedra = matrix(slab["T"]).astype(np.int64)
    surface = np.unique(matrix(slab["F"]))
    moved = matrix(slab["displacement"])
    E, nu, thickness = slab["E"], slab["nu"], slab["thickness"]

    from mpi4py import MPI
    from petsc4py import PETSc
    from scipy.spatial import cKDTree
    import ufl
    from dolfinx import fem, mesh
    from dolfinx.fem import petsc

    domain = mesh.create_mesh(MPI.COMM_WORLD, tetrahedra, vertices,
                              ufl.Mesh(ufl.VectorElement("Lagrange", ufl.tetrahedron, 1)))
    space = fem.VectorFunctionSpace(domain, ("Lagrange", 1))
    tree = cKDTree(vertices)
    extent = np.ptp(vertices, axis=0).max()

    def vertex_of_each_dof(component):
        """The component's own space, and the exported vertex at each of its degrees of freedom."""
        sub, _ = space.sub(component).collapse()
        distance, vertex = tree.query(sub.tabulate_dof_coordinates())
        if distance.max() > 1e-9 * extent:
            raise SystemExit("A degree of freedom lies at no vertex of the slab")
        return sub, vertex

    on_top = lambda x: np.abs(x[2]) < 1e-6
    on_bottom = lambda x: np.abs(x[2] + thickness) < 1e-6 * thickness
    conditions = []
    for component in (0, 1):
        sub, vertex = vertex_of_each_dof(component)
        held = fem.Function(sub)
        held.x.array[:] = moved[vertex, component]
        dofs = fem.locate_dofs_geometrical((space.sub(component), sub), on_top)
        conditions.append(fem.dirichletbc(held, dofs, space.sub(component)))
    conditions.append(fem.dirichletbc(np.zeros(3, dtype=PETSc.ScalarType),
                                      fem.locate_dofs_geometrical(space, on_bottom), space))

    mu, lam = E / (2 * (1 + nu)), E * nu / ((1 + nu) * (1 - 2 * nu))
    u, v = ufl.TrialFunction(space), ufl.TestFunction(space)
    strain = lambda w: ufl.sym(ufl.grad(w))
    stress = 2 * mu * strain(u) + lam * ufl.tr(strain(u)) * ufl.Identity(3)
    bilinear = fem.form(ufl.inner(stress, strain(v)) * ufl.dx)
    linear = fem.form(ufl.inner(fem.Constant(domain, PETSc.ScalarType((0, 0, 0))), v) * ufl.dx)
    loaded = time.perf_counter()

    stiffness = petsc.assemble_matrix(bilinear, bcs=conditions)
    stiffness.assemble()
    rhs = petsc.assemble_vector(linear)
    petsc.apply_lifting(rhs, [bilinear], [conditions])
    rhs.ghostUpdate(addv=PETSc.InsertMode.ADD, mode=PETSc.ScatterMode.REVERSE)
    petsc.set_bc(rhs, conditions)
    assembled = time.perf_counter()

    options = PETSc.Options()
    for key, value in {"pc_hypre_type": "boomeramg", "pc_hypre_boomeramg_coarsen_type": "HMIS",
                       "pc_hypre_boomeramg_agg_nl": 1, "pc_hypre_boomeramg_strong_threshold": 0.25,
                       "pc_hypre_boomeramg_interp_type": "ext+i", "pc_hypre_boomeramg_P_max": 4,
                       "pc_hypre_boomeramg_relax_type_down": "l1-Gauss-Seidel",
                       "pc_hypre_boomeramg_relax_type_up": "backward-l1-Gauss-Seidel",
                       "pc_hypre_boomeramg_max_levels": 25}.items():
        options[key] = value
    solver = PETSc.KSP().create(domain.comm)
    solver.setOperators(stiffness)
    solver.setType("cg")
    solver.setNormType(PETSc.KSP.NormType.UNPRECONDITIONED)
    solver.setTolerances(rtol=1e-7, max_it=2000)
    solver.getPC().setType("hypre")
    solver.setFromOptions()
    solution = fem.Function(space)
    solver.solve(rhs, solution.vector)
    solution.x.scatter_forward()
    solved = time.perf_counter()
    if solver.getConvergedReason() <= 0:
        raise SystemExit(f"CG did not converge: reason {solver.getConvergedReason()}")

    # The solution at the exported vertices, component by component.
    found = np.zeros_like(vertices)
    for component in (0, 1, 2):
        sub, vertex = vertex_of_each_dof(component)
        found[vertex, component] = solution.sub(component).collapse().x.array
    top = surface[np.abs(vertices[surface, 2]) < 1e-6]
    free = np.setdiff1d(surface, top)
    largest = np.linalg.norm(moved[surface], axis=1).max()
    print(f"{len(vertices)} vertices, {len(tetrahedra)} tetrahedra, {3 * len(vertices)} unknowns")
    print(f"CG iterations {solver.getIterationNumber()}, relative residual "
          f"{solver.getResidualNorm() / rhs.norm():.2g}")
    print(f"largest displacement {largest:.4g} µm")
    print(f"top, z: largest difference {np.abs(found[top, 2] - moved[top, 2]).max():.3g} µm against a largest "
          f"z of {np.abs(moved[top, 2]).max():.4g} µm")
    print(f"walls: largest difference {np.linalg.norm(found[free] - moved[free], axis=1).max():.3g} µm")
    print(f"surface: relative difference {np.linalg.norm(found[surface] - moved[surface]) / np.linalg.norm(moved[surface]):.3g}")
    analysis = slab["simulation_output"]
    print(f"dolfinx: reading and set-up {loaded - started:.2f} s, assembly {assembled - loaded:.2f} s, "
          f"solve {solved - assembled:.2f} s")
    times = {key: analysis[key] for key in analysis if key.startswith("time_")}
    print(f"analysis's own times: {json.dumps(times)}")


if __name__ == "__main__":
    main()
