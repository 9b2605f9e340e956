#pragma once

#include "orbenta/problem/ProblemWithSolution.hpp"

// Manufactured solutions without settings, in the plane and in space.

namespace orbenta {

/// u = x
struct LinearProblem : ProblemWithSolution {
  explicit LinearProblem(std::string name);
};

/// u = x²
struct QuadraticProblem : ProblemWithSolution {
  explicit QuadraticProblem(std::string name);
};

/// u = (2y − 0.9)⁴ + 0.1: quartic, for all its name.
struct CubicProblem : ProblemWithSolution {
  explicit CubicProblem(std::string name);
};

/// u = sin 10x · sin 10y · sin 10z
struct SineProblem : ProblemWithSolution {
  explicit SineProblem(std::string name);
};

/// A polynomial that vanishes on the sides of the unit square or cube.
struct ZeroBCProblem : ProblemWithSolution {
  explicit ZeroBCProblem(std::string name);
};

/// Franke's test function: three smooth hills and a dip.
struct FrankeProblem : ProblemWithSolution {
  explicit FrankeProblem(std::string name);
};

/// A small quartic displacement.
struct ElasticProblemExact : ProblemWithSolution {
  explicit ElasticProblemExact(std::string name);
};

/// The same displacement, reversed and larger.
struct CompressionElasticProblemExact : ProblemWithSolution {
  explicit CompressionElasticProblemExact(std::string name);
};

struct QuadraticElasticProblemExact : ProblemWithSolution {
  explicit QuadraticElasticProblemExact(std::string name);
};

struct LinearElasticProblemExact : ProblemWithSolution {
  explicit LinearElasticProblemExact(std::string name);
};

/// u = x²(1 − x)² y²(1 − y)², a clamped plate. Its load is Δ²u, whatever the formulation and t.
struct BilaplacianProblemWithSolution : ProblemWithSolution {
  explicit BilaplacianProblemWithSolution(std::string name);
  void rhs(const std::string& formulation, const Points& points, double t, Values& values) const override;
};

}  // namespace orbenta
