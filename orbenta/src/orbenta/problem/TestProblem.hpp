#pragma once

#include <nlohmann/json.hpp>

#include "orbenta/problem/ProblemWithSolution.hpp"

namespace orbenta {

/// Planar solutions with singularities, peaks and fronts, chosen by the setting "type":
///
///     "reentrant_corner"            omega
///     "linear_elasticity_mode_1"    nu, E, lambda, Q
///     "linear_elasticity_mode_2"    nu, E, lambda, Q
///     "peak"                        x_c, y_c, alpha
///     "boundary_line_singularity"   alpha
///     "wave_front"                  x_c, y_c, r_0, alpha
///     "interior_line_singularity"   alpha, beta
///     "multiple_difficulties"       omega, x_w, y_w, r_0, alpha_w, x_p, y_p, alpha_p, eps
///
/// Any other type is zero. With "is_scalar" false the solution is a vector, of which only the elastic modes fill a
/// second component.
class TestProblem : public ProblemWithSolution {
 public:
  explicit TestProblem(std::string name);

  /// Merges `params` into the earlier settings. A missing or unfit value is reported when the solution is evaluated.
  void set_parameters(const nlohmann::json& params) override;
  bool is_scalar() const override;

 private:
  void choose_solution();

  template <class Formula>
  void use(Formula formula);

  nlohmann::json params_;
};

}  // namespace orbenta
