#include "florvane/volume/setting_checks.hpp"

#include <fmt/core.h>

#include <cmath>
#include <stdexcept>

#include "orbenta/assembler/AssemblerUtils.hpp"

namespace florvane {
namespace {

void require(std::string_view name, double value, bool is_valid, std::string_view expectation) {
  if (is_valid && std::isfinite(value)) return;
  throw std::invalid_argument(fmt::format(R"(The setting "{}" must be {}, but is {:g})", name, expectation, value));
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
  require("nu", nu, nu > -1 && nu < 0.5, "above -1 and below 0.5");
  // The library would fall back to another material, with no more than a warning.
  if (!orbenta::AssemblerUtils::instance().is_solution_displacement(formulation))
    throw std::invalid_argument(fmt::format(
        R"(The setting "formulation" must name a material, such as "LinearElasticity" or "NeoHookean", but is "{}")",
        formulation));
}

void check_pillars(double eps, double I, double L) {
  require_positive("eps", eps);
  require_positive("I", I);
  require_positive("L", L);
}

}  // namespace florvane
