/*
 * Turns JSON parameters into a mesh dimension, Lamé parameters or a stiffness tensor. The readers
 * build on each other: the tensor falls back on the Lamé parameters, which need the size to choose
 * between the volume and plane formulas.
 */
#include "orbenta/formulation/material_parameters.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace orbenta {
namespace {

const nlohmann::json& required(const nlohmann::json& params, const std::string& key) {
  if (!params.contains(key)) throw std::invalid_argument("[params] \"" + key + "\" is missing");
  return params.at(key);
}

/// A material with no stiffness, or an infinite one, leaves a linear system that no solver can solve.
void check_moduli(const char* modulus, double E, double nu, bool is_volume) {
  // Negating the whole condition also rejects NaN, for which every comparison is false.
  if (!(E > 0 && std::isfinite(E)))
    throw std::invalid_argument(fmt::format("[params] \"{}\" must be positive, but is {}", modulus, E));
  // At these limits, and at ν = −1, a divisor in `convert_to_lambda` becomes zero.
  const double limit = is_volume ? 0.5 : 1;
  if (!(nu > -1 && nu < limit)) {
    throw std::invalid_argument(fmt::format("[params] \"nu\" must be above -1 and below {} {}, but is {}", limit,
                                            is_volume ? "in a volume" : "in the plane", nu));
  }
}

}  // namespace

double convert_to_lambda(bool is_volume, double E, double nu) {
  // E = 15 and ν = 0.25 give 3.75 / 0.625 = 6 in a volume and 3.75 / 0.9375 = 4 in the plane. The
  // range of ν is the caller's duty.
  return is_volume ? E * nu / ((1 + nu) * (1 - 2 * nu)) : E * nu / (1 - nu * nu);
}

double convert_to_mu(double E, double nu) { return E / (2 * (1 + nu)); }

int read_size(const nlohmann::json& params) {
  const int size = required(params, "size");
  if (size != 2 && size != 3) throw std::invalid_argument("[params] \"size\" must be 2 or 3");
  return size;
}

LameParameters read_lame_parameters(const nlohmann::json& params) {
  // "young" wins when both keys are present, and either one takes precedence over "lambda" and
  // "mu".
  for (const char* modulus : {"young", "E"}) {
    if (!params.contains(modulus)) continue;
    const double E = params.at(modulus);
    const double nu = required(params, "nu");
    const bool is_volume = read_size(params) == 3;
    check_moduli(modulus, E, nu, is_volume);
    return {convert_to_lambda(is_volume, E, nu), convert_to_mu(E, nu)};
  }
  return {required(params, "lambda"), required(params, "mu")};
}

ElasticityTensor read_elasticity_tensor(const nlohmann::json& params) {
  ElasticityTensor tensor(read_size(params));
  // A null value also counts as empty. When entries are given, the moduli are not read at all.
  if (const auto entries = params.find("elasticity_tensor"); entries != params.end() && !entries->empty()) {
    tensor.set_from_entries(entries->get<std::vector<double>>());
  } else {
    const auto [lambda, mu] = read_lame_parameters(params);
    tensor.set_from_lambda_mu(lambda, mu);
  }
  return tensor;
}

}  // namespace orbenta
