#include "florvane/volume/setting_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
/// The solve ends once its residual is small beside the prescribed displacements, whose rows do not scale with the
/// modulus: the softer the gel, the less the inside of the slab counts in that residual. Below this modulus (in kPa,
/// the lengths in µm) the tractions lose accuracy, 1.8e-4 at 1e-3 and 2 % at 1e-5, and at 1e-15 they are wrong
/// altogether; from 1e-30 on the stiffness is dropped as rounding.
constexpr double smallest_modulus = 1e-3;

constexpr std::string_view unstable_material = "IncompressibleLinearElasticity";

/// The value as the settings file gave it, if it is the one held. A float holds 0.49999999 as 0.5, which is said too;
/// a double holds what was written.
template <class Held>
std::string shown(std::string_view name, double value, const NumbersAsWritten& written) {
  const auto held = static_cast<Held>(value);
  const auto found = written.find(std::string(name));
  if (found == written.end()) return fmt::format("{}", held);
  const double number = std::strtod(found->second.c_str(), nullptr);
  if (static_cast<float>(number) != held) return fmt::format("{}", held);
  if (std::strtod(fmt::format("{}", held).c_str(), nullptr) == number) return found->second;
  return fmt::format("{}, held as {}", found->second, held);
}

/// `Held` is the type of the setting: every one is a float but "mesh_gradation".
template <class Held = float>
void require(std::string_view name, double value, bool is_valid, std::string_view expectation,
             const NumbersAsWritten& written) {
  if (is_valid && std::isfinite(value)) return;
  throw std::invalid_argument(
      fmt::format(R"(The setting "{}" must be {}, but is {})", name, expectation, shown<Held>(name, value, written)));
}

/// The analysis hands the library "E" and "nu" alone: a material with other parameters would take the library's
/// defaults, and an unknown name another material, with no more than a warning.
std::vector<std::string> gel_materials() {
  std::vector<std::string> names = orbenta::AssemblerUtils::instance().isotropic_materials();
  std::erase(names, unstable_material);
  return names;
}

}  // namespace

void require_positive(std::string_view name, double value, const NumbersAsWritten& written) {
  require(name, value, value > 0, "positive", written);
}

void check_meshing_settings(const Settings& settings) {
  const NumbersAsWritten& written = settings.numbers_as_written;
  require_positive("scaling", settings.scaling, written);
  require_positive("thickness", settings.thickness, written);
  require_positive("mesh_size", settings.mesh_size, written);
  require("padding_size", settings.padding_size, settings.padding_size >= 0, "at least 0", written);
  require<decltype(settings.mmg_options.hgrad)>("mesh_gradation", settings.mmg_options.hgrad,
                                                settings.mmg_options.hgrad >= 1, "at least 1", written);
  require("displacement_threshold", settings.displacement_threshold, true, "finite", written);
}

void check_gel(double E, double nu, const std::string& formulation, const NumbersAsWritten& written) {
  require_positive("E", E, written);
  if (E < smallest_modulus) {
    throw std::invalid_argument(fmt::format(
        R"(The setting "E" must be at least {:g}, but is {}: a gel so soft is solved too roughly. Give it in kPa, )"
        R"(and "scaling" in µm per pixel)",
        smallest_modulus, shown<float>("E", E, written)));
  }
  require("nu", nu, nu > -1, "above -1", written);
  if (nu > largest_poisson_ratio) {
    throw std::invalid_argument(fmt::format(
        R"(The setting "nu" must be at most {:g}, but is {}: nearer 0.5 the slab's linear elements lock, and )"
        R"(give tractions several times too large)",
        largest_poisson_ratio, shown<float>("nu", nu, written)));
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

void check_pillars(double eps, double I, double L, const NumbersAsWritten& written) {
  require_positive("eps", eps, written);
  require_positive("I", I, written);
  require_positive("L", L, written);
}

}  // namespace florvane
