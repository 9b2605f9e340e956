// Assembly on 413,526 linear tetrahedra, numbered along the grid or at random, with one thread and with all.

#include <benchmark/benchmark.h>
#include <tbb/task_arena.h>

#include <fstream>
#include <functional>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "orbenta/assembler/AssemblerUtils.hpp"
#include "support/Model.hpp"

namespace {

using namespace orbenta;

using Work = std::function<void(const AssemblerUtils&, const FunctionSpace&, const Eigen::VectorXd& displacement)>;

/// Building takes longer than assembling, so the last block is kept.
const test::Model& block(bool is_shuffled) {
  // One model is held at a time, so a reference from an earlier call dangles once a call with the
  // other flag replaces it.
  static std::unique_ptr<test::Model> model;
  static bool was_shuffled;
  if (!model || was_shuffled != is_shuffled) {
    // Frees the old model first, so that the two are never in memory together.
    model.reset();
    // 41 cells along each side make 68,921 cubes, and six tetrahedra in each give 413,526.
    auto mesh = test::grid_mesh(Shape::Tetrahedron, 41, {.distortion = 0.1, .shuffled = is_shuffled});
    model = std::make_unique<test::Model>(std::move(mesh), 1, "LinearElasticity", test::Scenario{});
    was_shuffled = is_shuffled;
  }
  return *model;
}

void assemble(benchmark::State& state, const Work& work) {
  const test::Model& model = block(state.range(1));
  const Eigen::VectorXd displacement = 1e-3 * Eigen::VectorXd::Random(model.rhs.size());
  // An arena of one slot keeps parallel loops inside execute on the calling thread.
  tbb::task_arena arena(state.range(0) ? tbb::task_arena::automatic : 1);
  for (auto _ : state) arena.execute([&] { work(AssemblerUtils::instance(), model.space.view(), displacement); });
}

// The matrix is local, so each timed pass starts from an empty one and includes its allocation and
// release.
void linear_stiffness(const AssemblerUtils& registry, const FunctionSpace& space, const Eigen::VectorXd&) {
  SparseMatrix stiffness;
  registry.assemble_problem("LinearElasticity", space, stiffness);
}

void neo_hookean_hessian(const AssemblerUtils& registry, const FunctionSpace& space, const Eigen::VectorXd& u) {
  SparseMatrix hessian;
  registry.assemble_energy_hessian("NeoHookean", space, u, hessian);
}

void neo_hookean_gradient(const AssemblerUtils& registry, const FunctionSpace& space, const Eigen::VectorXd& u) {
  Eigen::VectorXd gradient;
  registry.assemble_energy_gradient("NeoHookean", space, u, gradient);
}

void neo_hookean_energy(const AssemblerUtils& registry, const FunctionSpace& space, const Eigen::VectorXd& u) {
  benchmark::DoNotOptimize(registry.assemble_energy("NeoHookean", space, u));
}

// Four runs per case, in wall time, since the main thread's CPU time would miss the work of the
// other threads.
void all_cases(benchmark::internal::Benchmark* cases) {
  cases->ArgsProduct({{0, 1}, {0, 1}})
      ->ArgNames({"parallel", "shuffled"})
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

#ifdef __GLIBC__
/// A figure of this process's status, in bytes.
double memory(const std::string& key) {
  // Keys are matched as whole words, colon included; a missing key leaves the stream failed and
  // gives 0.
  std::ifstream status("/proc/self/status");
  for (std::string word; status >> word && word != key;) continue;
  double kilobytes = 0;
  status >> kilobytes;
  return 1024 * kilobytes;
}

void peak_memory(benchmark::State& state) {
  // Built before the baseline is read, so the model does not count towards the peak.
  const test::Model& model = block(true);
  for (auto _ : state) {
    // Returns freed heap pages to the system; otherwise assembly could reuse them without raising
    // the peak.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << 5;  // restarts the high-water mark
    const double before = memory("VmRSS:");
    SparseMatrix stiffness;
    AssemblerUtils::instance().assemble_problem("LinearElasticity", model.space.view(), stiffness);
    // With 12 bytes per nonzero, a million nonzeros and a rise of 36 MB give 3.
    state.counters["peak/matrix"] =
        (memory("VmHWM:") - before) / (stiffness.nonZeros() * (sizeof(double) + sizeof(int)));
  }
}

BENCHMARK(peak_memory)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_CAPTURE(assemble, linear_stiffness, linear_stiffness)->Apply(all_cases);
BENCHMARK_CAPTURE(assemble, neo_hookean_hessian, neo_hookean_hessian)->Apply(all_cases);
BENCHMARK_CAPTURE(assemble, neo_hookean_gradient, neo_hookean_gradient)->Apply(all_cases);
BENCHMARK_CAPTURE(assemble, neo_hookean_energy, neo_hookean_energy)->Apply(all_cases);

}  // namespace
