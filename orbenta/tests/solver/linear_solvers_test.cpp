/*
 * Runs the linear solvers on small matrices with known answers, mostly the tridiagonal one of a
 * stretched string. Most tests go through the local solve(), which hands copies to
 * dirichlet_solve(), while those on starting guesses and kept hierarchies call analyzePattern()
 * and then solve() or refine() on the solver itself. Failures have to arrive as exceptions, never
 * as a plausible vector. Other tests cover what a process gets from starting MPI and the BLAS, the
 * eigenvalue estimates and the reading of matrix files.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <thread>

#include "orbenta/solver/SolutionSpace.hpp"
#include "orbenta/solver/dirichlet_solve.hpp"
#include "orbenta/solver/matrix_stats.hpp"
#include "orbenta/utils/blas_threads.hpp"
#include "orbenta/utils/read_matrix.hpp"
#include "support/ScratchFolder.hpp"

namespace orbenta::test {
namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;
using testing::HasSubstr;
using testing::ThrowsMessage;

/// tridiag(−1, 2, −1), or with free ends the singular matrix of a floating string.
SparseMatrix string_matrix(int n, bool has_free_ends = false) {
  MatrixXd A = 2 * MatrixXd::Identity(n, n);
  A.diagonal(1).setConstant(-1);
  A.diagonal(-1).setConstant(-1);
  // With 1 at both ends each row sums to zero, so constant vectors are in the null space.
  if (has_free_ends) A(0, 0) = A(n - 1, n - 1) = 1;
  return A.sparseView();
}

// The matrix and right-hand side are taken by value because dirichlet_solve() changes them: it
// eliminates the fixed rows and adjusts f. Callers can therefore pass the same ones to several
// solvers.
VectorXd solve(LinearSolver& solver, SparseMatrix A, VectorXd f, const std::vector<int>& fixed = {}) {
  VectorXd u;
  dirichlet_solve(solver, A, f, fixed, u);
  return u;
}

TEST(LinearSolvers, AllFindTheParabolaBetweenFixedEnds) {
  const VectorXd x = VectorXd::LinSpaced(20, 0, 19);
  // For x(20 - x)/2 each inner row, 2u_i - u_(i-1) - u_(i+1), equals 1, which is the load f.
  const VectorXd parabola = 3 + x.array() * (20 - x.array()) / 2;
  VectorXd f = VectorXd::Ones(20);
  // At a fixed index f holds the prescribed value, here 3 at the left end and 12.5 at the right.
  f({0, 19}) = parabola({0, 19});
  for (const std::string& name : LinearSolver::availableSolvers()) {
    for (const std::string& precond : LinearSolver::availablePrecond()) {
      SCOPED_TRACE(fmt::format("{} {}", name, precond));
      const auto solver = LinearSolver::create(name, precond);
      // Both keys are given because the solvers do not share one name for the tolerance.
      solver->setParameters({{"tolerance", 1e-12}, {"conv_tol", 1e-12}});
      // Index 0 is listed twice, which must not eliminate its row twice over.
      EXPECT_LT((solve(*solver, string_matrix(20), f, {0, 19, 0}) - parabola).norm(), 1e-8);
      // A zero load has to give exact zeros, and on the next line a system with no free unknown
      // has to return the prescribed values unchanged.
      EXPECT_TRUE(solve(*solver, string_matrix(20), VectorXd::Zero(20)).isZero(0));
      EXPECT_EQ(solve(*solver, string_matrix(2), VectorXd{{4, 5}}, {0, 1}), (VectorXd{{4, 5}}));
    }
  }
}

TEST(LinearSolvers, NoneTakesAFailureForASolution) {
  VectorXd poisoned_rhs = VectorXd::Ones(20);
  poisoned_rhs(3) = NAN;
  SparseMatrix poisoned_matrix = string_matrix(20);
  poisoned_matrix.coeffRef(3, 3) = NAN;
  // The factor 0.7 brings in rounding, so elimination need not end on a pivot of exactly zero.
  // Unscaled, the pivots would be 1, 1, ... and then 0. The load of ones has no solution here, as
  // the columns sum to zero and the load does not.
  const SparseMatrix singular = 0.7 * string_matrix(20, true);
  for (const std::string& name : LinearSolver::availableSolvers()) {
    SCOPED_TRACE(name);
    const auto solver = LinearSolver::create(name, "");
    const auto fails = ThrowsMessage<SolveError>(HasSubstr(name));
    EXPECT_THAT([&] { solve(*solver, singular, VectorXd::Ones(20)); }, fails);
    // A matrix without a single stored entry.
    EXPECT_THAT([&] { solve(*solver, SparseMatrix(50, 50), VectorXd::Ones(50)); }, fails);
    EXPECT_THAT([&] { solve(*solver, string_matrix(20), poisoned_rhs); }, fails);
    EXPECT_THAT([&] { solve(*solver, poisoned_matrix, VectorXd::Ones(20)); }, fails);
    // The same solver object has to work again after four failures.
    EXPECT_NO_THROW(solve(*solver, string_matrix(20), VectorXd::Ones(20)));
  }
}

TEST(LinearSolvers, TheIterationLimitIsObeyedAndReported) {
  for (const auto& [name, key] : {std::pair{"Hypre", "num_iterations"}, {"Eigen::ConjugateGradient", "solver_iter"}}) {
    const auto solver = LinearSolver::create(name, "");
    solver->setParameters({{"max_iter", 2}});
    // Two iterations are far too few for 200 unknowns, so the solve throws, and the count must
    // still be available from getInfo() afterwards.
    EXPECT_THROW(solve(*solver, string_matrix(200), VectorXd::Ones(200)), SolveError);
    nlohmann::json info;
    solver->getInfo(info);
    EXPECT_EQ(info.at(key), 2);
  }
}

TEST(LinearSolvers, EarlierSolutionsLeaveNothingToDoForTheirCombination) {
  const SparseMatrix A = string_matrix(200);
  const MatrixXd solutions = MatrixXd::Random(200, 2);
  SolutionSpace space;
  // Column 0 is added twice, so the space has to cope with a dependent direction. The solutions
  // come with the matrix 3A, and rebase() has to bring what was stored with them over to A.
  for (const int k : {0, 1, 0}) space.add(3 * A, solutions.col(k));
  space.rebase(A);

  // The right-hand side belongs to 2 s_0 - 5 s_1, which the space can form exactly. refine()
  // starts from that guess and finds nothing to do, whereas solve() does not profit from the x it
  // is given and iterates.
  const VectorXd b = A * solutions * VectorXd{{2, -5}};
  const auto solver = LinearSolver::create("Hypre", "");
  solver->analyzePattern(A);
  VectorXd x = space.best_guess(b);
  EXPECT_EQ(solver->refine(b, x, 0).iterations, 0);
  EXPECT_GT(solver->solve(b, x).iterations, 0);
}

TEST(LinearSolvers, AKeptHierarchyIsBuiltAnewOnceItFallsBehind) {
  const SparseMatrix A = string_matrix(300);
  SparseMatrix stiffer = A;
  stiffer.diagonal().array() += VectorXd::LinSpaced(300, 0, 1).array();
  // The scales swing between 0.1 and 10, so the entries of the scaled matrix differ by factors of
  // up to 10^4.
  const VectorXd scales = Eigen::pow(10.0, VectorXd::LinSpaced(300, 0, 40).array().sin());
  const SparseMatrix unlike = scales.asDiagonal() * A * scales.asDiagonal();
  const VectorXd b = VectorXd::Ones(300);
  const auto hypre = [](bool keeps) {
    auto solver = LinearSolver::create("Hypre", "");
    solver->setParameters({{"conv_tol", 1e-12}, {"max_iter", 2000}});
    solver->keepPreconditioner(keeps);
    return solver;
  };
  // Checks the residual itself, not just the reported success. The head of b fits matrices smaller
  // than 300.
  const auto iterations = [&](LinearSolver& solver, const SparseMatrix& matrix) {
    solver.analyzePattern(matrix);
    VectorXd x = VectorXd::Zero(matrix.rows());
    const LinearSolver::Outcome outcome = solver.solve(b.head(matrix.rows()), x);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_LT((matrix * x - b.head(matrix.rows())).norm(), 1e-9 * b.norm());
    return outcome.iterations;
  };
  const auto kept = hypre(true);
  // The first solve has no older hierarchy to use, so keeping one must make no difference yet.
  EXPECT_EQ(iterations(*kept, A), iterations(*hypre(false), A));
  // The hierarchy of A would take the stiffer matrix some three times as many iterations as its own. The kept one
  // gives up on it, and the outcome counts the iterations of both attempts.
  const int own = iterations(*hypre(false), stiffer);
  EXPECT_GT(iterations(*kept, stiffer), own);
  EXPECT_EQ(iterations(*kept, stiffer), own) << "the hierarchy was built anew for it, and kept";
  // First a matrix of very different scaling, then one with fewer unknowns, for which the kept
  // hierarchy does not even have the right size. Both still have to be solved.
  for (const SparseMatrix& matrix : {unlike, SparseMatrix(string_matrix(200))}) iterations(*kept, matrix);
}

/// Answers, and hangs up on, whoever calls X displays :0 to :9 where no server listens.
class DisplaysThatHangUp {
 public:
  DisplaysThatHangUp() {
    for (int display = 0; display < 10; ++display) {
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(display);
      // The path starts out as zeros. Writing the name from the second byte on leaves the leading
      // zero that marks an abstract socket name on Linux.
      sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
      std::ranges::copy(name, address.sun_path + 1);  // where X clients look first, outside the file system
      // Non-blocking, because the thread tries accept() on each listener whenever one of them is
      // ready, and would otherwise hang on the first without a caller.
      const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      // The length of an abstract name counts, so it must stop right after the last character.
      // With the whole structure's size the trailing zeros would become part of the name.
      const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
      // bind() fails where a server already holds the name, and that display is left out.
      if (bind(listener, reinterpret_cast<const sockaddr*>(&address), size) == 0 && listen(listener, 16) == 0) {
        listeners_.push_back({listener, POLLIN, 0});
      } else {
        close(listener);
      }
    }
    // Started last, once listeners_ is complete, because the thread reads the vector without a
    // lock.
    answerer_ = std::thread([this] {
      while (!is_stopped_) {
        // The timeout of 10 ms lets the loop notice is_stopped_ even when nobody calls.
        if (poll(listeners_.data(), listeners_.size(), 10) <= 0) continue;
        for (const pollfd& listener : listeners_) {
          if (const int call = accept(listener.fd, nullptr, nullptr); call >= 0) {
            // Counted before the hang-up, so a client that has seen its connection close is
            // already in the count.
            ++calls_;
            close(call);
          }
        }
      }
    });
  }
  ~DisplaysThatHangUp() {
    is_stopped_ = true;
    // The thread has to end before the descriptors it polls are closed.
    answerer_.join();
    for (const pollfd& listener : listeners_) close(listener.fd);
  }
  // A copy would close the same descriptors a second time, and the thread holds a pointer to this
  // object.
  DisplaysThatHangUp(const DisplaysThatHangUp&) = delete;
  DisplaysThatHangUp& operator=(const DisplaysThatHangUp&) = delete;

  std::size_t count() const { return listeners_.size(); }
  int calls() const { return calls_; }

 private:
  std::vector<pollfd> listeners_;
  std::atomic<int> calls_ = 0;
  std::atomic<bool> is_stopped_ = false;
  std::thread answerer_;
};

TEST(LinearSolvers, StartingMpiCallsNoXDisplay) {
  // A process that held such a call would be ended with its display's server.
  if (DisplaysThatHangUp().count() == 0) GTEST_SKIP() << "every display has its server";
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // in a new process, where MPI has not started yet
  const auto solve_and_count_calls = [] {
    // Listening begins before the solver is created, so calls made while MPI starts are counted.
    const DisplaysThatHangUp displays;
    solve(*LinearSolver::create("Hypre", ""), string_matrix(20), VectorXd::Ones(20));
    // The result travels in the exit code. _Exit() ends the process without running destructors or
    // exit handlers.
    std::_Exit(displays.calls() == 0 ? 0 : 1);
  };
  EXPECT_EXIT(solve_and_count_calls(), testing::ExitedWithCode(0), "");
}

TEST(LinearSolvers, HypreKeepsAThreadedBlasToTheCallingThread) {
  // The solve makes sure Hypre has been started before the threads are counted.
  solve(*LinearSolver::create("Hypre", ""), string_matrix(20), VectorXd::Ones(20));
  if (blas_threads() == 0) GTEST_SKIP() << "the BLAS keeps no threads of its own";
  EXPECT_EQ(blas_threads(), 1);
}

TEST(LinearSolvers, BadNamesSizesAndIndicesAreRefused) {
  // Names have to match exactly: the trailing space is not trimmed. Empty names, as below, select
  // a default.
  EXPECT_THAT([] { LinearSolver::create("hypre ", ""); },
              ThrowsMessage<std::runtime_error>("Unrecognized solver type: hypre "));
  const auto solver = LinearSolver::create("", "");
  EXPECT_THROW(solve(*solver, string_matrix(4), VectorXd::Ones(12)), std::invalid_argument);
  // The indices of four unknowns run from 0 to 3, so 4 is one past the end.
  EXPECT_THROW(solve(*solver, string_matrix(4), VectorXd::Ones(4), {4}), std::invalid_argument);
}

TEST(DirichletSolve, ExportsTheEliminatedMatrixAndSurvivesAMissingSpectrum) {
  const ScratchFolder folder;
  SparseMatrix A = MatrixXd{{4, 1}, {1, 3}}.sparseView();
  VectorXd f{{5, 7}};
  VectorXd u;
  // Fixing u_1 = 7 moves its coupling to the right: f_0 = 5 - 1 * 7 = -2 and u_0 = -2 / 4 = -0.5.
  // The exported matrix keeps 4 and 1 on its diagonal and drops the couplings. The spectrum of so
  // small a matrix comes back as NaN and must not spoil the solution.
  const auto spectrum =
      dirichlet_solve(*LinearSolver::create("", ""), A, f, std::vector{1}, u, {folder / "A.mtx", true});
  EXPECT_EQ(u, (VectorXd{{-0.5, 7}}));
  EXPECT_EQ(f, (VectorXd{{-2, 7}}));
  EXPECT_TRUE(spectrum.array().isNaN().all());
  EXPECT_EQ(read_text(folder / "A.mtx"),
            "%%MatrixMarket matrix coordinate real general\n2 2 2\n"
            "1 1 4.00000000000000000e+00\n2 2 1.00000000000000000e+00\n");
}

TEST(Spectrum, GivesBothEnds) {
  // The two smallest and two largest of the eigenvalues 2 - 2 cos(k pi / 21), for k = 1, 2, 19 and
  // 20.
  const Eigen::Vector4d expected(0.0223383475, 0.0888543884, 3.9111456116, 3.9776616525);
  EXPECT_LT((compute_specturm(string_matrix(20)) - expected).norm(), 1e-9);
  const Eigen::Vector4d of_singular = compute_specturm(string_matrix(20, true));
  // With free ends the smallest eigenvalue is 0 and is reported as NaN, while the largest must
  // still be found.
  EXPECT_TRUE(std::isnan(of_singular(0)));
  EXPECT_NEAR(of_singular(3), 2 + 2 * std::cos(M_PI / 20), 1e-9);
}

TEST(ReadMatrix, AcceptsOnlyWholeRectanglesOfNumbers) {
  const ScratchFolder folder;
  const auto read = [&](const std::string& text) {
    // Starts with one entry, so a failed read has to empty the matrix to satisfy the check below.
    Eigen::MatrixXi matrix = Eigen::MatrixXi::Ones(1, 1);
    const bool succeeded = read_matrix(folder.write("matrix.txt", text), matrix);
    EXPECT_EQ(succeeded, matrix.size() > 0) << text;
    return matrix;
  };
  for (const char* text : {"1 2 3\n4 5 6", "1 2 3\r\n4\t5 6 \r\n", "\n1 2 3\n\n4 5 6\n\n"}) {
    EXPECT_EQ(read(text), (Eigen::MatrixXi{{1, 2, 3}, {4, 5, 6}}));
  }
  // A short second row, commas, a fraction for a matrix of integers, and a word.
  for (const char* text : {"1 2 3\n4 5", "1,2,3", "1 2.5 3", "1 two"}) EXPECT_EQ(read(text).size(), 0);
  MatrixXd matrix;
  EXPECT_FALSE(read_matrix(folder / "missing.txt", matrix));
}

}  // namespace
}  // namespace orbenta::test
