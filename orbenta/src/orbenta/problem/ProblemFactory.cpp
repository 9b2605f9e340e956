/*
 * Creates every built-in problem once and hands out shared pointers to them by name. The first
 * call of `factory` runs the constructor, which fills the map; after that the map is only read,
 * though the problems in it can still be changed through the pointers.
 */
#include "orbenta/problem/ProblemFactory.hpp"

#include <ranges>

#include "orbenta/problem/KernelProblem.hpp"
#include "orbenta/problem/NodeProblem.hpp"
#include "orbenta/problem/PointBasedTensorProblem.hpp"
#include "orbenta/problem/TestProblem.hpp"
#include "orbenta/problem/benchmark_problems.hpp"
#include "orbenta/problem/exact_problems.hpp"
#include "orbenta/problem/generic_problems.hpp"

namespace orbenta {

// A problem can be selected only if it is added here. The string is both the lookup key and the
// name given to the problem, and adding the same string twice would keep the later problem.
ProblemFactory::ProblemFactory() {
  add<LinearProblem>("Linear");
  add<QuadraticProblem>("Quadratic");
  add<CubicProblem>("Cubic");
  add<SineProblem>("Sine");
  add<FrankeProblem>("Franke");
  add<ZeroBCProblem>("Zero_BC");
  add<KernelProblem>("Kernel");
  add<TestProblem>("TestProblem");
  add<BilaplacianProblemWithSolution>("BilaplacianProblemWithSolution");
  add<MinSurfProblem>("MinSurf");
  add<TimeDependentProblem>("TimeDependentScalar");

  add<ElasticProblemExact>("ElasticExact");
  add<CompressionElasticProblemExact>("CompressionElasticExact");
  add<QuadraticElasticProblemExact>("QuadraticElasticExact");
  add<LinearElasticProblemExact>("LinearElasticExact");
  add<ElasticProblem>("Elastic");
  add<TorsionElasticProblem>("TorsionElastic");
  add<ElasticProblemZeroBC>("ElasticZeroBC");
  add<GravityProblem>("Gravity");

  add<DrivenCavity>("DrivenCavity");
  add<Flow>("Flow");
  add<TimeDependentFlow>("TimeDependentFlow");

  add<GenericScalarProblem>("GenericScalar");
  add<GenericTensorProblem>("GenericTensor");
  add<NodeProblem>("Node");
  add<PointBasedTensorProblem>("PointBasedTensor");
}

const ProblemFactory& ProblemFactory::factory() {
  // Built on the first call, and C++ makes that initialization happen once even with several
  // threads. It constructs all problems, and `KernelProblem` already needs the `AssemblerUtils`
  // registry at that point.
  static const ProblemFactory instance;
  return instance;
}

std::shared_ptr<Problem> ProblemFactory::get_problem(const std::string& name) const {
  // The fallback relies on "Linear" being registered; without it `at` would throw.
  return problems_by_name_.at(problems_by_name_.contains(name) ? name : "Linear");
}

std::vector<std::string> ProblemFactory::problem_names() const {
  const auto names = std::views::keys(problems_by_name_);
  // The map's keys are sorted, and copying them gives the caller a list independent of the map.
  return {names.begin(), names.end()};
}

}  // namespace orbenta
