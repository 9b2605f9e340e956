#pragma once

#include <Eigen/Core>
#include <string>

#include "orbenta/assembler/FunctionSpace.hpp"
#include "orbenta/utils/types.hpp"

// The stress of a vector field at reference points of one element: a row per point, holding the tensor column by
// column. A formulation without a stress raises `std::invalid_argument`.

namespace orbenta {

/// As the formulation reports it: first Piola-Kirchhoff for a hyperelastic material. "Stokes" reports its velocity,
/// which fills the first column.
Eigen::MatrixXd reported_stress(const std::string& formulation, const FunctionSpace& space, int element,
                                const Eigen::MatrixXd& points, const Coefficients& field);

/// Force per deformed area.
Eigen::MatrixXd cauchy_stress(const std::string& formulation, const FunctionSpace& space, int element,
                              const Eigen::MatrixXd& points, const Coefficients& field);

/// The von Mises stress, or the speed for "Stokes", in one column.
Eigen::MatrixXd scalar_stress(const std::string& formulation, const FunctionSpace& space, int element,
                              const Eigen::MatrixXd& points, const Coefficients& field);

}  // namespace orbenta
