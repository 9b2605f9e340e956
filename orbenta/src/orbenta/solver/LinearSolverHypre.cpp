#include "orbenta/solver/LinearSolverHypre.hpp"

#include <HYPRE.h>
#include <HYPRE_parcsr_ls.h>
#include <_hypre_utilities.h>
#include <mpi.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <numeric>
#include <stdexcept>
#include <type_traits>

#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/blas_threads.hpp"

namespace orbenta {
namespace {

static_assert(std::is_same_v<HYPRE_BigInt, SparseMatrix::StorageIndex>, "hypre reads Eigen's indices in place");

/// MPI and hypre, from their first use until the process exits.
class Runtime {
 public:
  static void start() { static const Runtime runtime; }

 private:
  Runtime() {
    int is_running = 0;
    MPI_Initialized(&is_running);
    owns_mpi_ = !is_running;
    if (owns_mpi_) start_mpi();
    keep_blas_to_calling_thread();
    HYPRE_Init();
  }

  ~Runtime() {
    HYPRE_Finalize();
    if (owns_mpi_) MPI_Finalize();
  }

  static void start_mpi() {
    // MPI's probe of the hardware would open each local X display, :0 to :9, for its graphics cards, and a process that
    // holds such a connection is ended when that display's server stops. A choice of components by the user stands.
    setenv("HWLOC_COMPONENTS", "-gl", /*overwrite=*/0);
#ifdef OPEN_MPI
    // Left to itself Open MPI starts a daemon, probes the network, and aborts the process when it finds no ssh.
    setenv("OMPI_MCA_ess_singleton_isolated", "1", /*overwrite=*/0);
    setenv("OMPI_MCA_btl", "self", /*overwrite=*/0);
    setenv("OMPI_MCA_pml", "ob1", /*overwrite=*/0);
    // Every single process would otherwise share one session folder in /tmp, which the first to exit removes while
    // another is still creating it. A process alone has nothing to put there.
    setenv("OMPI_MCA_orte_create_session_dirs", "0", /*overwrite=*/0);
#endif
#ifdef __SANITIZE_ADDRESS__
    const __lsan::ScopedDisabler not_our_leaks;  // MPI never frees what it sets up
#endif
    int provided = 0;
    MPI_Init_thread(nullptr, nullptr, MPI_THREAD_SERIALIZED, &provided);
  }

  bool owns_mpi_;
};

/// Owns a hypre object.
template <class Handle>
using Owned = std::unique_ptr<std::remove_pointer_t<Handle>, HYPRE_Int (*)(Handle)>;

/// `rows` lists 0 to n − 1.
Owned<HYPRE_IJMatrix> make_matrix(const SparseMatrix& A, const std::vector<HYPRE_BigInt>& rows) {
  const Eigen::SparseMatrix<double, Eigen::RowMajor> by_rows = A;
  const auto n = static_cast<HYPRE_Int>(rows.size());
  std::vector<HYPRE_Int> row_sizes(n);
  for (HYPRE_Int i = 0; i < n; ++i) row_sizes[i] = by_rows.outerIndexPtr()[i + 1] - by_rows.outerIndexPtr()[i];
  const std::vector<HYPRE_Int> on_other_processes(n, 0);

  HYPRE_IJMatrix matrix;
  HYPRE_IJMatrixCreate(MPI_COMM_SELF, 0, n - 1, 0, n - 1, &matrix);
  HYPRE_IJMatrixSetObjectType(matrix, HYPRE_PARCSR);
  HYPRE_IJMatrixSetDiagOffdSizes(matrix, row_sizes.data(), on_other_processes.data());
  HYPRE_IJMatrixInitialize(matrix);
  HYPRE_IJMatrixSetValues(matrix, n, row_sizes.data(), rows.data(), by_rows.innerIndexPtr(), by_rows.valuePtr());
  HYPRE_IJMatrixAssemble(matrix);
  return {matrix, HYPRE_IJMatrixDestroy};
}

Owned<HYPRE_IJVector> make_vector(HYPRE_Int n) {
  HYPRE_IJVector vector;
  HYPRE_IJVectorCreate(MPI_COMM_SELF, 0, n - 1, &vector);
  HYPRE_IJVectorSetObjectType(vector, HYPRE_PARCSR);
  HYPRE_IJVectorInitialize(vector);
  HYPRE_IJVectorAssemble(vector);
  return {vector, HYPRE_IJVectorDestroy};
}

HYPRE_ParCSRMatrix parcsr(const Owned<HYPRE_IJMatrix>& matrix) {
  void* object = nullptr;
  HYPRE_IJMatrixGetObject(matrix.get(), &object);
  return static_cast<HYPRE_ParCSRMatrix>(object);
}

HYPRE_ParVector parcsr(const Owned<HYPRE_IJVector>& vector) {
  void* object = nullptr;
  HYPRE_IJVectorGetObject(vector.get(), &object);
  return static_cast<HYPRE_ParVector>(object);
}

void coarsen_by_component(HYPRE_Solver multigrid, const std::vector<int>& components) {
  // hypre frees the list.
  HYPRE_Int* list = hypre_TAlloc(HYPRE_Int, components.size(), HYPRE_MEMORY_HOST);
  std::ranges::copy(components, list);
  HYPRE_BoomerAMGSetNumFunctions(multigrid, std::ranges::max(components) + 1);
  HYPRE_BoomerAMGSetDofFunc(multigrid, list);
  HYPRE_BoomerAMGSetStrongThreshold(multigrid, 0.5);
}

Owned<HYPRE_Solver> make_v_cycle(const std::vector<int>& components) {
  constexpr int hmis_coarsening = 10;
  constexpr int l1_symmetric_gauss_seidel = 8;
  constexpr int l1_forward_gauss_seidel = 13;
  constexpr int l1_backward_gauss_seidel = 14;
  constexpr int down_cycle = 1;
  constexpr int up_cycle = 2;
  constexpr int extended_i_interpolation = 6;

  HYPRE_Solver multigrid;
  HYPRE_BoomerAMGCreate(&multigrid);
  HYPRE_BoomerAMGSetCoarsenType(multigrid, hmis_coarsening);
  HYPRE_BoomerAMGSetAggNumLevels(multigrid, 1);
  HYPRE_BoomerAMGSetRelaxType(multigrid, l1_symmetric_gauss_seidel);
  // A forward sweep on the way down and a backward one on the way up keep the V-cycle symmetric, as conjugate gradients
  // need, at half the smoothing work of symmetric sweeps on both legs; the few more iterations cost less than that.
  HYPRE_BoomerAMGSetCycleRelaxType(multigrid, l1_forward_gauss_seidel, down_cycle);
  HYPRE_BoomerAMGSetCycleRelaxType(multigrid, l1_backward_gauss_seidel, up_cycle);
  HYPRE_BoomerAMGSetNumSweeps(multigrid, 1);
  HYPRE_BoomerAMGSetStrongThreshold(multigrid, 0.25);
  HYPRE_BoomerAMGSetInterpType(multigrid, extended_i_interpolation);
  HYPRE_BoomerAMGSetPMaxElmts(multigrid, 4);
  HYPRE_BoomerAMGSetPrintLevel(multigrid, 0);
  HYPRE_BoomerAMGSetMaxLevels(multigrid, 25);
  HYPRE_BoomerAMGSetMaxIter(multigrid, 1);
  HYPRE_BoomerAMGSetTol(multigrid, 0.0);
  if (std::ranges::any_of(components, [](int component) { return component > 0; })) {
    coarsen_by_component(multigrid, components);
  }
  return {multigrid, HYPRE_BoomerAMGDestroy};
}

Owned<HYPRE_Solver> make_conjugate_gradients(HYPRE_Solver multigrid) {
  HYPRE_Solver solver;
  HYPRE_ParCSRPCGCreate(MPI_COMM_SELF, &solver);
  HYPRE_PCGSetTwoNorm(solver, 1);
  HYPRE_ParCSRPCGSetPrecond(solver, HYPRE_BoomerAMGSolve, HYPRE_BoomerAMGSetup, multigrid);
  return {solver, HYPRE_ParCSRPCGDestroy};
}

std::vector<HYPRE_BigInt> count_to(Eigen::Index n) {
  std::vector<HYPRE_BigInt> indices(n);
  std::iota(indices.begin(), indices.end(), 0);
  return indices;
}

}  // namespace

/// A matrix with its multigrid hierarchy, which serves any number of right-hand sides.
class LinearSolverHypre::System {
 public:
  System(const SparseMatrix& A, const std::vector<int>& components)
      : rows_(count_to(A.rows())),
        components_(components),
        hierarchy_matrix_(make_matrix(A, rows_)),
        matrix_(nullptr, HYPRE_IJMatrixDestroy),
        b_(make_vector(size())),
        x_(make_vector(size())),
        multigrid_(nullptr, HYPRE_BoomerAMGDestroy),
        solver_(nullptr, HYPRE_ParCSRPCGDestroy) {
    build_hierarchy();
  }

  HYPRE_Int size() const { return static_cast<HYPRE_Int>(rows_.size()); }

  /// Keeps the hierarchy, and the matrix that it was built from, which it may still refer to.
  void replace_matrix(const SparseMatrix& A) { matrix_ = make_matrix(A, rows_); }

  /// Whether the hierarchy was built from another matrix than the one that is solved.
  bool is_kept() const { return matrix_ != nullptr; }

  /// Builds the hierarchy anew from the matrix that is solved.
  void rebuild() {
    if (!is_kept()) return;
    solver_.reset();
    multigrid_.reset();
    hierarchy_matrix_ = std::move(matrix_);
    build_hierarchy();
  }

  /// With a kept hierarchy, once its pace is known, gives up after twice the iterations that a hierarchy built for the
  /// matrix would take at that pace; `Outcome::succeeded` is then false.
  Outcome solve(const double* b, double* x, int max_iterations, double tolerance) {
    HYPRE_IJVectorSetValues(x_.get(), size(), rows_.data(), x);
    // hypre would spend two V-cycles on a start that is good enough.
    const double start_residual = measure_residual(b);
    if (start_residual <= tolerance) return judge(0, start_residual, tolerance);

    HYPRE_IJVectorSetValues(b_.get(), size(), rows_.data(), b);
    HYPRE_PCGSetMaxIter(solver_.get(), allowed_iterations(start_residual, tolerance, max_iterations));
    HYPRE_PCGSetTol(solver_.get(), tolerance);
    HYPRE_ParCSRPCGSolve(solver_.get(), parcsr(matrix()), parcsr(b_), parcsr(x_));
    // The error flags are global and stay set; the residual tells how this solve went.
    HYPRE_ClearAllErrors();
    HYPRE_IJVectorGetValues(x_.get(), size(), rows_.data(), x);

    HYPRE_Int iterations = 0;
    double residual = 0;
    HYPRE_PCGGetNumIterations(solver_.get(), &iterations);
    HYPRE_PCGGetFinalRelativeResidualNorm(solver_.get(), &residual);
    // A breakdown in the first iteration is reported with a residual of 0.
    if (residual == 0) residual = measure_residual(b);
    learn_pace(iterations, start_residual, residual);
    return judge(iterations, residual, tolerance);
  }

 private:
  /// Twice the iterations that the pace takes from `start_residual` to `tolerance` with a kept hierarchy whose pace is
  /// known, at least 1 and at most `max_iterations`; otherwise `max_iterations`.
  int allowed_iterations(double start_residual, double tolerance, int max_iterations) const {
    if (!is_kept() || iterations_per_decade_ <= 0) return max_iterations;
    const double allowed = std::ceil(2 * iterations_per_decade_ * std::log10(start_residual / tolerance));
    return static_cast<int>(std::clamp(allowed, 1.0, static_cast<double>(max_iterations)));
  }

  /// Takes the pace of the first solve after the build that reduced the residual.
  void learn_pace(int iterations, double start_residual, double residual) {
    const bool is_first_after_build = !is_kept() && iterations_per_decade_ == 0;
    if (is_first_after_build && residual > 0 && residual < start_residual) {
      iterations_per_decade_ = iterations / std::log10(start_residual / residual);
    }
  }

  /// ‖b − A x‖ / ‖b‖, with `b_` as scratch.
  double measure_residual(const double* b) {
    HYPRE_IJVectorSetValues(b_.get(), size(), rows_.data(), b);
    HYPRE_ParCSRMatrixMatvec(-1, parcsr(matrix()), parcsr(x_), 1, parcsr(b_));
    double squared_norm = 0;
    HYPRE_ParVectorInnerProd(parcsr(b_), parcsr(b_), &squared_norm);
    return std::sqrt(squared_norm) / Eigen::VectorXd::Map(b, size()).norm();
  }

  const Owned<HYPRE_IJMatrix>& matrix() const { return matrix_ ? matrix_ : hierarchy_matrix_; }

  void build_hierarchy() {
    iterations_per_decade_ = 0;
    multigrid_ = make_v_cycle(components_);
    solver_ = make_conjugate_gradients(multigrid_.get());
    HYPRE_ParCSRPCGSetup(solver_.get(), parcsr(hierarchy_matrix_), parcsr(b_), parcsr(x_));
  }

  std::vector<HYPRE_BigInt> rows_;
  std::vector<int> components_;
  Owned<HYPRE_IJMatrix> hierarchy_matrix_;
  Owned<HYPRE_IJMatrix> matrix_;
  Owned<HYPRE_IJVector> b_;
  Owned<HYPRE_IJVector> x_;
  Owned<HYPRE_Solver> multigrid_;
  Owned<HYPRE_Solver> solver_;
  /// The pace of the first solve after the build, on the matrix of the hierarchy; 0 until that has iterated.
  double iterations_per_decade_ = 0;
};

LinearSolverHypre::LinearSolverHypre() = default;
LinearSolverHypre::~LinearSolverHypre() = default;

void LinearSolverHypre::setParameters(const nlohmann::json& params) {
  if (params.contains("max_iter")) max_iterations_ = params.at("max_iter").get<int>();
  if (params.contains("conv_tol")) tolerance_ = params.at("conv_tol").get<double>();
}

void LinearSolverHypre::getInfo(nlohmann::json& info) const {
  info["num_iterations"] = last_outcome().iterations;
  info["final_res_norm"] = last_outcome().residual;
}

void LinearSolverHypre::analyzePattern(const SparseMatrix& A) {
  if (!components_.empty() && std::ssize(components_) != A.rows()) {
    throw std::invalid_argument("[LinearSolverHypre] the list of components does not match the matrix");
  }
  const bool can_keep = keeps_preconditioner_ && system_ && system_->size() == A.rows();
  if (!can_keep) system_.reset();
  // The smoother divides by the diagonal.
  if (A.rows() == 0 || !is_finite(A) || (A.diagonal().array() == 0).any()) {
    system_.reset();
    return;
  }
  Runtime::start();
  HYPRE_ClearAllErrors();
  if (can_keep) {
    system_->replace_matrix(A);
  } else {
    system_ = std::make_unique<System>(A, components_);
  }
}

LinearSolver::Outcome LinearSolverHypre::solve_checked(const Eigen::Ref<const Eigen::VectorXd>& b,
                                                       Eigen::Ref<Eigen::VectorXd> x, double min_tolerance) {
  if (!system_) return no_solution;
  if (b.isZero(0)) return {.succeeded = true};
  const double tolerance = std::max(tolerance_, min_tolerance);
  if (!system_->is_kept()) return system_->solve(b.data(), x.data(), max_iterations_, tolerance);

  const Eigen::VectorXd start = x;
  const Outcome kept = system_->solve(b.data(), x.data(), max_iterations_, tolerance);
  if (kept.succeeded) return kept;
  // The matrix has moved too far from the one that the hierarchy was built from.
  x = start;
  system_->rebuild();
  Outcome fresh = system_->solve(b.data(), x.data(), max_iterations_, tolerance);
  logger().debug("[LinearSolverHypre] the kept multigrid hierarchy gave up after {} iterations; built anew, it took {}",
                 kept.iterations, fresh.iterations);
  fresh.iterations += kept.iterations;
  return fresh;
}

}  // namespace orbenta
