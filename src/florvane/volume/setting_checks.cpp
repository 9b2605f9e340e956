#include "florvane/volume/setting_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "orbenta/assembler/AssemblerUtils.hpp"

namespace florvane {
namespace {

/// Linear tetrahedra lock as the gel nears incompressibility, and give tractions too large. On the small phantom
/// their error is 0.17 to 0.20 from 0.45 to 0.49, then grows: 0.21 at 0.491, 0.23 at 0.495, 0.55 at 0.499 and 5.6 at
/// 0.4999. A float, as the setting is held.
constexpr float largest_poisson_ratio = 0.49f;

/// The analysis gives the pressure the linear elements of the displacement, a pair that does not hold the pressure
/// stable: on the small phantom its traction error is 0.17 at 0.45 and 0.18 at 0.49, at 40 times the time and 20 times
/// the memory of linear elasticity, but 2.4 at 0.4999.
/// The solve ends once its residual is small beside the prescribed displacements. The stiffer the gel, the larger
/// the rest of the residual: below this modulus (in kPa, the lengths in µm) the tractions lose accuracy, 1.8e-4 at
/// 1e-3 and 2 % at 1e-5, and at 1e-15 they are wrong altogether; from 1e-30 on the stiffness is dropped as rounding.
constexpr double smallest_modulus = 1e-3;

constexpr std::string_view unstable_material = "IncompressibleLinearElasticity";

void require(std::string_view name, double value, bool is_valid, std::string_view expectation) {
  if (is_valid && std::isfinite(value)) return;
  throw std::invalid_argument(fmt::format(R"(The setting "{}" must be {}, but is {:g})", name, expectation, value));
}

/// The analysis hands the library "E" and "nu" alone: a material with other parameters would take the library's
/// defaults, and an unknown name another material, with no more than a warning.
std::vector<std::string> gel_materials() {
  std::vector<std::string> names = orbenta::AssemblerUtils::instance().isotropic_materials();
  std::erase(names, unstable_material);
  return names;
}

}  // namespace

void require_positive(std::string_view name, double value) { require(name, value, value > 0, "positive"); }

void check_meshing_settings(const Settings& settings) {
  require_positive("scaling", settings.scaling);
  require_positive("thickness", settings.thickness);
  require_positive("mesh_size", settings.mesh_size);
  require("padding_size", settings.padding_size, settings.padding_size >= 0, "at least 0");
  require("mesh_gradation", settings.mmg_options.hgrad, settings.mmg_options.hgrad >= 1, "at least 1");
  require("displacement_threshold", settings.displacement_threshold, true, "finite");
}

void check_gel(double E, double nu, const std::string& formulation) {
  require_positive("E", E);
  if (E < smallest_modulus) {
    throw std::invalid_argument(fmt::format(
        R"(The setting "E" must be at least {:g}, but is {:g}: a gel so soft is solved too roughly. Give it in kPa, )"
        R"(and "scaling" in µm per pixel)",
        smallest_modulus, E));
  }
  require("nu", nu, nu > -1, "above -1");
  if (nu > largest_poisson_ratio) {
    throw std::invalid_argument(fmt::format(
        R"(The setting "nu" must be at most {:g}, but is {:g}: nearer 0.5 the slab's linear elements lock, and )"
        R"(give tractions several times too large)",
        largest_poisson_ratio, nu));
  }
  if (formulation == unstable_material) {
    throw std::invalid_argument(fmt::format(
        R"(The setting "formulation" cannot be "{}": its pressure has the same linear elements as the )"
        R"(displacement, a pair that is not stable. Near "nu" 0.5, where it would be needed, its tractions are )"
        R"(wrong; below, "LinearElasticity" is as exact in a fortieth of the time and a twentieth of the memory)",
        formulation));
  }
  if (const std::vector<std::string> materials = gel_materials();
      std::ranges::find(materials, formulation) == materials.end())
    throw std::invalid_argument(fmt::format(R"(The setting "formulation" must name a material whose parameters are )"
                                            R"("E" and "nu", that is one of "{}", but is "{}")",
                                            fmt::join(materials, R"(", ")"), formulation));
}

void check_pillars(double eps, double I, double L) {
  require_positive("eps", eps);
  require_positive("I", I);
  require_positive("L", L);
}

}  // namespace florvane
