#include <stdexcept>
#include <utility>

#include "florvane/Mesh.hpp"
#include "florvane/volume/Mesh3d.hpp"
#include "florvane/volume/setting_checks.hpp"

namespace florvane {

void Mesh3d::init_pillars(const Mesh& mesh, float eps, float I, float L, double scaling) {
  require_positive("scaling", scaling);
  check_pillars(eps, I, L);
  if (mesh.measured_vertices().empty()) throw std::runtime_error("There are no pillars to analyse");

  // The cantilever formula, in the precision of the settings.
  const float stiffness = eps * 3 * I / (L * L * L);
  // A pillar whose marker was made up to fill a gap, or whose fit something beside it disturbed, has no force that
  // could be trusted.
  const std::vector<int> seen = mesh.measured_vertices();
  Mesh3d pillars;
  pillars.V = scaling * mesh.points(seen, Eigen::all);
  pillars.displacement = scaling * mesh.displacement()(seen, Eigen::all);
  pillars.traction_forces = static_cast<double>(stiffness) * pillars.displacement;
  if (!pillars.traction_forces.allFinite())
    throw std::runtime_error(R"(The pillar forces are not finite: check "eps", "I" and "L")");
  *this = std::move(pillars);
}

}  // namespace florvane
