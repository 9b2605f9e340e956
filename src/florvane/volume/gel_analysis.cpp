// The finite-element run that turns the displacements of the markers into tractions.

#include <stdexcept>
#include <utility>
#include <vector>

#include "florvane/Mesh.hpp"
#include "florvane/volume/Mesh3d.hpp"
#include "florvane/volume/gap_fill.hpp"
#include "florvane/volume/setting_checks.hpp"
#include "geometry/IndexedMesh.hpp"
#include "orbenta/driver/State.hpp"
#include "orbenta/problem/PointBasedTensorProblem.hpp"
#include "orbenta/utils/Logger.hpp"

namespace florvane {
namespace {

enum BoundaryTag { top = 1, wall = 2, bottom = 3 };

BoundaryTag tag_at(double z, double bottom_z) {
  if (std::abs(z) < 1e-6) return top;
  return std::abs(z - bottom_z) < 1e-8 ? bottom : wall;
}

std::vector<int> triangles_tagged(const Mesh3d& slab, BoundaryTag tag) {
  const double bottom_z = slab.V.col(2).minCoeff();
  std::vector<int> rows;
  for (int row = 0; row < slab.F.rows(); ++row)
    if (tag_at(slab.V(slab.F.row(row), 2).mean(), bottom_z) == tag) rows.push_back(row);
  return rows;
}

/// A slab that is not held at its bottom would float along with the markers, and report tractions of zero.
void check_slab(const Mesh3d& slab, double thickness) {
  if (slab.T.size() == 0) throw std::runtime_error("The analysis needs a volume mesh");
  if (std::abs(slab.V.col(2).minCoeff() + thickness) > 1e-6 * thickness)
    throw std::runtime_error(R"(The volume mesh was built for another "thickness")");
  if (triangles_tagged(slab, top).empty() || triangles_tagged(slab, bottom).empty())
    throw std::runtime_error("The volume mesh needs a flat top at z = 0 and a flat bottom");
}

nlohmann::json run_settings(float E, float nu, const std::string& formulation) {
  return {{"problem", "PointBasedTensor"},     {"normalize_mesh", false},
          {"tensor_formulation", formulation}, {"discr_order", 1},
          {"vismesh_rel_area", 1000},          {"solver_params", {{"conv_tol", 1e-7}, {"max_iter", 2000}}},
          {"nl_solver_rhs_steps", 4},          {"n_boundary_samples", 3},
          {"params", {{"E", E}, {"nu", nu}}}};
}

void load_slab(orbenta::State& run, const Mesh3d& slab) {
  const double bottom_z = slab.V.col(2).minCoeff();
  run.load_mesh(geometry::IndexedMesh::from_cells(slab.V, geometry::CellType::tetrahedron, slab.T),
                [&](const orbenta::RowVectorNd& centre) { return tag_at(centre(2), bottom_z); });
}

void prescribe_displacements(orbenta::State& run, const Mesh& markers, double scaling, double poisson) {
  constexpr int z_axis = 2;
  auto& problem = dynamic_cast<orbenta::PointBasedTensorProblem&>(*run.problem);
  // A site with no measurement takes the displacement that the traction around it gives: a spline through the
  // measured markers alone would flatten a pull under a gap.
  const std::vector<int> measured = markers.measured_vertices();
  const std::vector<int> unmeasured = unmeasured_sites(markers);
  const Eigen::MatrixXd filled = fill_unmeasured(markers, unmeasured, poisson);
  std::vector<int> sites = measured;
  for (Eigen::Index k = 0; k < std::ssize(unmeasured); ++k)
    if (filled.row(k).allFinite()) sites.push_back(unmeasured[k]);
  Eigen::MatrixXd moved_by = Eigen::MatrixXd::Zero(std::ssize(sites), 3);
  moved_by.topRows(std::ssize(measured)) = markers.displacement()(measured, Eigen::all);
  Eigen::Index row = std::ssize(measured);
  for (Eigen::Index k = 0; k < std::ssize(unmeasured); ++k)
    if (filled.row(k).allFinite()) moved_by.row(row++).head<2>() = filled.row(k);
  problem.add_function(top, scaling * moved_by, scaling * markers.points(sites, Eigen::all), "thin-plate", 4.0, z_axis,
                       {true, true, false});
  problem.add_constant(bottom, Eigen::Vector3d::Zero(), {true, true, true});
}

/// The library logs from another thread, whose lines should come before whatever is printed after the run.
struct LogDrain {
  ~LogDrain() { orbenta::Logger::drain(); }
};

}  // namespace

void Mesh3d::init_nano_dots(const Mesh& mesh, float /*padding_size*/, float thickness, float E, float nu,
                            double scaling, const std::string& formulation) {
  require_positive("scaling", scaling);
  require_positive("thickness", thickness);
  check_gel(E, nu, formulation);
  check_slab(*this, thickness);

  orbenta::State::init_logger("", spdlog::level::debug, false);
  const LogDrain drain;
  orbenta::State run;
  run.init(run_settings(E, nu, formulation));
  load_slab(run, *this);
  prescribe_displacements(run, mesh, scaling, nu);
  run.build_and_solve();

  Eigen::MatrixXd moved_by = run.interpolate_boundary_function_at_vertices(V, F, run.sol);
  Eigen::MatrixXd tractions = run.interpolate_boundary_tensor_function(V, F, run.sol, moved_by, true);
  if (!moved_by.allFinite() || !tractions.allFinite()) throw std::runtime_error("The analysis gave no finite result");
  // The top is free in z, so the model has no traction there. What nearly incompressible linear tetrahedra report is
  // the error of their pressure, which would drown the result.
  tractions(triangles_tagged(*this, top), 2).setZero();

  nlohmann::json report;
  run.save_json(report);
  simulation_output = std::move(report);
  displacement = std::move(moved_by);
  traction_forces = std::move(tractions);
}

}  // namespace florvane
