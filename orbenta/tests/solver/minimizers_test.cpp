/*
 * Checks the line searches and the two minimizers on small functions of two variables whose minima
 * and derivatives are known in closed form. Each function is a lambda wrapped in a problem class
 * that gets value, gradient and Hessian from one automatic differentiation, so no derivative is
 * coded by hand. The first tests call finite differences and line searches directly, the later
 * ones run whole solvers and look at the final point, the error state and the reported info.
 * Problems record iterates and Hessian evaluations across runs, so a test that reads these records
 * builds a fresh problem for each run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "orbenta/autodiff/autodiff.hpp"
#include "orbenta/solver/minimizer/LbfgsSolverL2.hpp"
#include "orbenta/solver/minimizer/SparseNewtonDescentSolver.hpp"

namespace minimizer {
namespace {

using Eigen::VectorXd;
using Scalar = DScalar2<2>;

constexpr std::array newton_searches = {"armijo", "armijo_alt", "bisection", "more_thuente"};
// A shorter list, because the L-BFGS solver throws on "bisection", as its test checks.
constexpr std::array lbfgs_searches = {"armijo", "more_thuente"};

/// A function of two variables.
class Formula : public SparseProblem {
 public:
  explicit Formula(std::function<Scalar(Scalar, Scalar)> f) : f_(std::move(f)) {}

  double value(const VectorXd& x) override { return at(x).value; }

  void gradient(const VectorXd& x, VectorXd& gradient) override { gradient = at(x).gradient; }

  void hessian(const VectorXd& x, orbenta::SparseMatrix& hessian) override {
    ++n_hessians;
    // The dense 2×2 Hessian loses its zero entries here, so a function without curvature in x
    // yields an empty first row.
    hessian = at(x).hessian.sparseView();
  }

  bool callback(const Criteria& /*progress*/, const VectorXd& x) override {
    iterates.push_back(x);
    // True lets the solver carry on.
    return true;
  }

  int n_hessians = 0;
  std::vector<VectorXd> iterates;  ///< one per iteration

 private:
  // The first argument of each Scalar numbers the variable, which decides the gradient entry and
  // the Hessian row its derivatives go to.
  Scalar at(const VectorXd& x) const { return f_(Scalar(0, x(0)), Scalar(1, x(1))); }

  std::function<Scalar(Scalar, Scalar)> f_;
};

// An unknown name makes setLineSearch throw, so this helper throws as well; a test below relies on
// it.
SparseNewtonDescentSolver newton(const std::string& line_search) {
  SparseNewtonDescentSolver solver({}, "Eigen::SparseLU", "");
  solver.setLineSearch(line_search);
  return solver;
}

/// The step along x from 0.
double search(LineSearch line_search, Formula problem, double direction = 1) {
  const Iterate start = Iterate::at(problem, VectorXd::Zero(2));
  const VectorXd along = direction * VectorXd::Unit(2, 0);
  SearchLine line(problem, start, along);
  return line_search(line, 1);
}

Formula parabola(double minimum) {
  return Formula([=](const Scalar& x, const Scalar&) { return pow(x - minimum, 2); });
}

// At (0.3, 0.7) the gradient is (2x + 3y, 3x + cos y) = (2.7, 0.9 + cos 0.7). The Hessian gets a
// wider tolerance because second differences lose more digits to rounding.
TEST(FiniteDifferences, ReproduceKnownDerivativesAndDistrustNaN) {
  Formula problem([](const Scalar& x, const Scalar& y) { return 10 + x * x + 3 * x * y + sin(y); });
  const VectorXd x{{0.3, 0.7}};
  for (int accuracy = 0; accuracy < 4; ++accuracy) {
    VectorXd gradient;
    Eigen::MatrixXd hessian;
    problem.finiteGradient(x, gradient, accuracy);
    problem.finiteHessian(x, hessian, accuracy);
    EXPECT_LT((gradient - VectorXd{{2.7, 0.9 + std::cos(0.7)}}).norm(), 1e-8);
    EXPECT_LT((hessian - Eigen::MatrixXd{{2, 3}, {3, -std::sin(0.7)}}).norm(), 1e-4);
  }
  EXPECT_TRUE(problem.checkGradient(x) && problem.checkHessian(x));
  // Comparisons with NaN are false, so a check that merely looked for an error above a limit would
  // pass here. Both checks have to return false.
  EXPECT_FALSE(problem.checkGradient(x * NAN) || problem.checkHessian(x * NAN));
}

TEST(LineSearches, FindTheKnownSteps) {
  // Along direction 2 the function is (2t − 1)², which is 1 at t = 0 and again at t = 1, so the
  // full step gains nothing. The result 0.729 is 0.9³, where the value has dropped to 0.21.
  EXPECT_NEAR(search(Armijo::linesearch, parabola(1), 2), 0.729, 1e-15);
  EXPECT_EQ(search(Armijo::linesearch, Formula([](const Scalar& x, const Scalar&) { return x; })), 0);
  // Here the direction leads uphill, as the slope at 0 is +2. This search ends at 2⁻¹², twelve
  // halvings of 1, whereas Armijo::linesearch above gives 0 and More-Thuente below keeps the trial
  // step 1.
  EXPECT_EQ(search(armijo_linesearch, parabola(-1)), 1.0 / 4096);
  EXPECT_EQ(search(bisection_linesearch, parabola(0.25)), 0.25);
  EXPECT_EQ(search(MoreThuente::linesearch, parabola(-1)), 1);
  // Minima on both sides of the trial step 1 make the search shrink the step in some cases and
  // extend it up to 300 in another.
  for (const double minimum : {0.01, 0.7, 2.0, 300.0}) {
    EXPECT_NEAR(search(MoreThuente::linesearch, parabola(minimum)), minimum, 1e-12 * minimum);
  }

  MoreThuente::Interval interval{{0, 0, -1}, {0, 0, -1}};
  // The points hold step, value and slope. The cubic through (0, 0, −1) and (1, 0.5, −1) is −3t³ +
  // 4.5t² − t, with its minimum at (3 − √5)/6 ≈ 0.127. The parabola from the same values without
  // the second slope would give 1/3.
  EXPECT_NEAR(MoreThuente::cstep(interval, {1, 0.5, -1}, 0, 5).value(), (3 - std::sqrt(5)) / 6, 1e-15);
  EXPECT_TRUE(interval.is_bracketed && interval.other.step == 1);
  // The minimum is now bracketed between 0 and 1, so a trial at 2 lies outside and yields no step.
  EXPECT_FALSE(MoreThuente::cstep(interval, {2, 0.5, -1}, 0, 5));
}

TEST(LineSearches, TakeAFullNewtonStepNearAMinimum) {
  // The energy stiffens along the step, which gains a little less than half of what the slope promises.
  const Formula stiffening([](const Scalar& x, const Scalar& y) { return exp(x - 0.1) - x + y * y; });
  // At x = 0 the slope is e^−0.1 − 1 and the curvature e^−0.1, so Newton's step is e^0.1 − 1 ≈
  // 0.105. It lowers the energy by 0.00482 where the slope promises 0.01001, so a search asking
  // for half of that would cut the step.
  const double newton_step = std::exp(0.1) - 1;
  for (const LineSearch line_search : {armijo_linesearch, bisection_linesearch, Armijo::linesearch}) {
    EXPECT_EQ(search(line_search, stiffening, newton_step), 1);
  }
  for (const char* line_search : {"armijo", "armijo_alt", "bisection"}) {
    Formula problem = stiffening;
    VectorXd x = VectorXd::Zero(2);
    newton(line_search).minimize(problem, x);
    // Stops the test before front() is called on an empty vector.
    ASSERT_FALSE(problem.iterates.empty());
    EXPECT_NEAR(problem.iterates.front()(0), newton_step, 1e-15) << line_search;
    EXPECT_NEAR(x(0), 0.1, 1e-12) << line_search;
  }
}

TEST(Lbfgs, CrossesRosenbrocksValley) {
  for (const char* line_search : lbfgs_searches) {
    Formula problem([](const Scalar& x, const Scalar& y) { return pow(1 - x, 2) + 100 * pow(y - x * x, 2); });
    LbfgsSolverL2 solver;
    solver.setLineSearch(line_search);
    VectorXd x{{-1.2, 1}};
    solver.minimize(problem, x);
    EXPECT_FALSE(solver.failed());
    EXPECT_LT((x - VectorXd::Ones(2)).norm(), 1e-3) << line_search;
    EXPECT_LT(solver.current_criteria().iterations, 100);
  }
  EXPECT_THROW(LbfgsSolverL2().setLineSearch("bisection"), std::invalid_argument);
}

TEST(Newton, ConvergesWithEverySearchAndReusesItsHessian) {
  for (const char* line_search : newton_searches) {
    SCOPED_TRACE(line_search);
    Formula problem([](const Scalar& x, const Scalar& y) { return exp(x - 1) - x + pow(x - y, 2); });
    SparseNewtonDescentSolver solver = newton(line_search);
    VectorXd x{{2, 0}};
    solver.minimize(problem, x);
    EXPECT_LT((x - VectorXd::Ones(2)).norm(), 1e-7);

    nlohmann::json info;
    solver.getInfo(info);
    const int iterations = info.at("iterations");
    EXPECT_EQ(info.at("internal_solver").size(), iterations);
    EXPECT_EQ(info.at("line_search"), line_search);
    // Integer division: 12 iterations allow 12 / 5 + 2 = 4 Hessians, so most iterations have to
    // work with an older one.
    EXPECT_LE(problem.n_hessians, iterations / 5 + 2);
  }
  EXPECT_THROW(newton("Armijo"), std::invalid_argument);
}

TEST(Newton, ReportsTheGradientOfThePointItReturns) {
  // From x = −2, on the flat side, the gradient is 0.86e-8, below the limit, but Newton's step leaps to the steep side,
  // where the line search accepts x = 1.19 with a lower value and a gradient of 2.3e-8.
  Formula lopsided([](const Scalar& x, const Scalar& y) { return 1e-8 * (exp(x) - x) + y * y; });
  Formula bowl([](const Scalar& x, const Scalar& y) { return exp(x - 1) - x + pow(x - y, 2); });
  for (Formula* problem : {&lopsided, &bowl}) {
    SparseNewtonDescentSolver solver = newton("armijo");
    VectorXd x{{-2, 0}};
    solver.minimize(*problem, x);
    EXPECT_FALSE(solver.failed());
    nlohmann::json info;
    solver.getInfo(info);
    VectorXd gradient;
    problem->gradient(x, gradient);
    // Exact equality demands that the norm was computed at the returned x. A norm left over from x
    // = −2 would meet the limit while the point itself does not.
    EXPECT_EQ(info.at("gradNorm"), gradient.norm()) << x;
    EXPECT_LT(gradient.norm(), 1e-8) << x;
  }
}

TEST(Newton, FailsWhenItEndsFarFromAMinimum) {
  // Newton's step here is 10x, so a full step multiplies x by 11, while the slope 0.9 · x^−0.1
  // fades only by a fifth. There is no minimum to reach.
  Formula endless([](const Scalar& x, const Scalar& y) { return y * y - pow(x, 0.9); });
  // A plain Newton step from (1, 0) leads to the saddle at the origin and raises the value from −1
  // to 0.
  Formula uphill([](const Scalar& x, const Scalar& y) { return y * y - x * x; });
  // There is no curvature along x, so the Hessian is singular.
  Formula flat([](const Scalar& x, const Scalar& y) { return x + y * y; });
  for (const auto& [problem, line_search] :
       {std::pair{&endless, "armijo"}, {&uphill, "armijo_alt"}, {&flat, "armijo"}}) {
    SparseNewtonDescentSolver solver = newton(line_search);
    VectorXd x{{1, 0}};
    solver.minimize(*problem, x);
    EXPECT_EQ(solver.error_code(), -10) << x;
  }
}

TEST(Minimizers, NeverPassOffWhatLiesBeyondABarrier) {
  // The first has its minimum at x = 0.1, and a full step from x = 1 leaps over the barrier. The second has none.
  Formula walled([](const Scalar& x, const Scalar& y) { return 10 * x - log(x) + y * y; });
  // The term 0 · log(x) adds nothing for x > 0 but is NaN for x ≤ 0, which hides the minimum of
  // the rest at x = −1.
  Formula cliff([](const Scalar& x, const Scalar& y) { return pow(x + 1, 2) + y * y + 0 * log(x); });
  // `retreats` tells whether the search is expected to come back from a step that ends in NaN.
  // From x = 1 Newton's full step on `walled` is −9, to x = −8, where the logarithm is undefined.
  const auto expect_sound = [&](auto solver, bool retreats) {
    VectorXd x{{1, 0}};
    solver.minimize(walled, x);
    EXPECT_EQ(solver.failed(), !retreats);
    EXPECT_TRUE(solver.failed() || std::abs(x(0) - 0.1) < 1e-5);
    x = VectorXd{{1, 0}};
    solver.minimize(cliff, x);
    EXPECT_TRUE(solver.failed());
  };
  for (const std::string line_search : newton_searches) {
    SCOPED_TRACE("Newton " + line_search);
    expect_sound(newton(line_search), line_search == "armijo_alt" || line_search == "more_thuente");
  }
  for (const char* line_search : lbfgs_searches) {
    SCOPED_TRACE(line_search);
    LbfgsSolverL2 solver;
    solver.setLineSearch(line_search);
    expect_sound(solver, true);
  }
}

}  // namespace
}  // namespace minimizer
