/*
 * Gives the polyhedra of a volume mesh their bases by chaining the steps that polygons share. The
 * boundaries are gathered and checked first, a sampler tied to each polyhedron's kernel point
 * supplies the data of its fit, and the finished records are then moved into `bases`.
 */
#include "orbenta/polytope/PolygonalBasis3d.hpp"

#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/polytope/polyhedron_sampling.hpp"
#include "orbenta/polytope/polytope_space.hpp"

namespace orbenta {

void PolygonalBasis3d::build_bases(const std::string& /*formulation*/, int /*n_harmonic_samples*/, const Mesh3D& mesh,
                                   int n_bases, int quadrature_order, int integral_constraints,
                                   std::vector<ElementBases>& bases, const std::vector<ElementBases>& gbases,
                                   const InterfaceMap& interfaces, std::map<int, Surface>& polys) {
  const FunctionSpace space{n_bases, bases, gbases};
  const std::vector<PolytopeBoundary> polyhedra = polytope_boundaries(mesh, space, interfaces);
  if (polyhedra.empty()) return;

  const auto sample = [&](const PolytopeBoundary& polyhedron) {
    const int e = polyhedron.element();
    return sample_polyhedra(polyhedron, mesh.kernel(e), compute_epsilon(mesh, e), quadrature_order);
  };
  // The fit reads the neighbours through `space`, so its results wait in `records` until all
  // polyhedra are done. A failure in the checks or in the fit therefore leaves `bases` and `polys`
  // as they were.
  std::vector<ElementBases> records = fit_polytopes(mesh, space, polyhedra, sample, "Laplacian", integral_constraints);
  for (size_t k = 0; k < polyhedra.size(); ++k) {
    bases[polyhedra[k].element()] = std::move(records[k]);
    TriangleSurface surface = kernel_surface(polyhedra[k]);
    // Reversing each row turns an outward triangle (a, b, c) into (c, b, a), which winds inward.
    polys[polyhedra[k].element()] = {std::move(surface.points), surface.triangles.rowwise().reverse()};
  }
}

Eigen::MatrixXd PolygonalBasis3d::compute_integral_constraints(const std::string& /*formulation*/, const Mesh3D& mesh,
                                                               int n_bases, const std::vector<ElementBases>& bases,
                                                               const std::vector<ElementBases>& gbases) {
  return integrate_outside_polytopes(mesh, {n_bases, bases, gbases}, {"Laplacian", 2, LocalFrame::global(3)});
}

}  // namespace orbenta
