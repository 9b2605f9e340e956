#pragma once

#include <nlohmann/json_fwd.hpp>

#include "orbenta/formulation/ElasticityTensor.hpp"

// The readers throw `std::invalid_argument` for a key that is missing, and the json library's error for a value of the
// wrong type.

namespace orbenta {

struct LameParameters {
  double lambda = 1;
  double mu = 1;
};

/// Lamé's first parameter from Young's modulus and Poisson's ratio. In the plane it is that of plane stress.
double convert_to_lambda(bool is_volume, double E, double nu);

/// The shear modulus.
double convert_to_mu(double E, double nu);

/// "size", the dimension of the mesh: 2 or 3.
int read_size(const nlohmann::json& params);

/// From "nu" with "young" or else "E"; without those two, from "lambda" and "mu".
LameParameters read_lame_parameters(const nlohmann::json& params);

/// From "elasticity_tensor", the upper triangle row by row. When that is empty, the isotropic tensor of
/// `read_lame_parameters`.
ElasticityTensor read_elasticity_tensor(const nlohmann::json& params);

}  // namespace orbenta
