#pragma once

#include "orbenta/problem/ProblemWithSolution.hpp"

namespace orbenta {

/// A sum of fundamental solutions, centred just outside the unit square or cube, so that no load is needed inside.
///
/// Settings: "formulation" (a run supplies its own), "n_kernels" along each side, and their "kernel_distance" from it.
/// The problem is scalar unless the formulation is a hyperelastic one; the sum is then the first component.
class KernelProblem : public ProblemWithSolution {
 public:
  explicit KernelProblem(std::string name);

  void set_parameters(const nlohmann::json& params) override;
  void rhs(const std::string& formulation, const Points& points, double t, Values& values) const override;

 private:
  void place_kernels();

  std::string formulation_ = "Laplacian";
  int n_kernels_ = 5;
  double kernel_distance_ = 0.05;
};

}  // namespace orbenta
