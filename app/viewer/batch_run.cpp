#include "viewer/batch_run.hpp"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "florvane/report/PNGOutput.hpp"
#include "florvane/utils/files.hpp"

namespace florvane {
namespace {

constexpr double report_scale = 2;

void announce(std::string_view line) { std::cout << line << std::endl; }

class BatchRun {
 public:
  BatchRun(const CommandLine& options, State& state)
      : options_(options), state_(state), folder_(output_folder(options.image_path)), report_(report_scale, state) {}

  /// Throws on any failure.
  void run() {
    load_image();
    load_scene();
    announce(folder_);
    load_settings();
    ensure_folder(folder_);
    start_report();
    for (const Phase& phase : selected_phases()) run_phase(phase);
    write_results();
  }

 private:
  struct Phase {
    int number;
    void (BatchRun::*run)();
    int reaches;  ///< The state's phase number afterwards.
  };

  bool is_selected(int phase) const { return options_.begin <= phase && phase <= options_.end; }

  std::vector<Phase> selected_phases() const {
    std::vector<Phase> phases{
        {1, &BatchRun::detect, 1}, {2, &BatchRun::recover_lattice, 3}, {3, &BatchRun::analyse, 4}};
    std::erase_if(phases, [&](const Phase& phase) { return !is_selected(phase.number); });
    return phases;
  }

  void load_image() {
    if (state_.load_image(options_.image_path)) return;
    announce("Image not loaded");
    throw std::runtime_error(options_.image_path.empty() ? "No image was given: see --help" : state_.last_error);
  }

  void load_scene() {
    if (!options_.scene_path.empty()) {
      announce("Loading data...");
      if (!state_.load(options_.scene_path)) {
        announce("Data not loaded");
        throw std::runtime_error(state_.last_error);
      }
    }
    announce("... data loaded");
  }

  void load_settings() {
    // A scene that is only written again must keep the settings under which its results were computed.
    const bool only_rewrites_scene = !options_.scene_path.empty() && selected_phases().empty();
    if (!only_rewrites_scene) state_.load_settings(options_.settings_path);
    // Better now than after two phases, which would then replace an earlier analysis by a bare lattice.
    if (is_selected(3)) state_.check_analysis_settings();
  }

  void start_report() {
    report_.init(folder_ + "/all.svg", static_cast<int>(state_.image.rows()), static_cast<int>(state_.image.cols()));
    report_.draw_image();
  }

  void run_phase(const Phase& phase) {
    const Mesh earlier_mesh = state_.mesh;
    try {
      (this->*phase.run)();
    } catch (const std::exception&) {
      if (last_completed_) write_earlier_results(*last_completed_, earlier_mesh);
      throw;
    }
    state_.phase_enumeration = phase.reaches;
    last_completed_ = phase;
  }

  /// The phase that failed may have left the state half changed.
  void write_earlier_results(const Phase& phase, const Mesh& mesh) {
    state_.mesh = mesh;
    state_.analysis.clear();
    state_.phase_enumeration = phase.reaches;
    write_results();
  }

  void detect() {
    announce("Detecting vertices");
    state_.detect_vertices();
    report_.draw_detection();
  }

  void recover_lattice() {
    if (state_.mesh.moved.rows() < 3)
      throw std::runtime_error("Phase 2 needs at least 3 points: detect them in phase 1, or load a scene with -f");
    announce("Untangling");
    state_.untangle();
    state_.detect_bad_regions();
    state_.resolve_regions();
    report_.draw_untangle();
    state_.final_relax();
  }

  void analyse() {
    if (state_.mesh.triangles.size() == 0)
      throw std::runtime_error("Phase 3 needs a lattice: recover it in phase 2, or load a scene with -f");
    if (!state_.image_from_pillars) {
      announce("Meshing volume");
      state_.mesh_3d_volume();
      announce("Remeshing adaptively");
      state_.remesh_3d_adaptive();
    }
    announce("Running analysis");
    state_.analyze_3d_mesh();
  }

  void write_results() {
    if (!state_.save(folder_, false)) throw std::runtime_error(state_.last_error);
    report_.save();
  }

  const CommandLine& options_;
  State& state_;
  std::string folder_;
  PNGOutput report_;
  std::optional<Phase> last_completed_;
};

}  // namespace

int run_batch(const CommandLine& options, State& state) {
  try {
    BatchRun(options, state).run();
    return EXIT_SUCCESS;
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return EXIT_FAILURE;
  }
}

}  // namespace florvane
