#include "viewer/batch_run.hpp"

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "florvane/judgement_steps.hpp"
#include "florvane/report/PNGOutput.hpp"
#include "florvane/utils/files.hpp"
#include "florvane/utils/timed.hpp"

namespace florvane {
namespace {

constexpr int no_phase = 4;  ///< A begin that selects none.

void announce(std::string_view line) { std::cout << line << std::endl; }

/// Refuses phase numbers that select nothing by mistake, before a scene is rewritten without the user's results.
void check_phases(const CommandLine& options) {
  for (const auto& [flag, phase] : {std::pair{"-b", options.begin}, std::pair{"-e", options.end}}) {
    if (phase && (*phase < 1 || *phase > no_phase))
      throw std::invalid_argument(fmt::format(
          "{} {} is not a phase: 1 detects, 2 recovers the lattice, 3 analyses, and -b 4 runs none", flag, *phase));
  }
  if (options.first_phase() > options.last_phase())
    throw std::invalid_argument(
        fmt::format("The run would begin (-b {}) after its end (-e {})", options.first_phase(), options.last_phase()));
  if (options.first_phase() != no_phase) return;
  if (options.scene_path.empty())
    throw std::invalid_argument("-b 4 runs no phase, which only rewrites a scene: give one with -f");
  // Its results were computed under the settings that it holds, and a file given with -s would be ignored.
  if (!options.settings_path.empty())
    throw std::invalid_argument(
        "-s is not taken when no phase runs, as the scene keeps the settings under which its results were computed: "
        "leave out -s, or run a phase with it");
  if (options.refusals_as_warnings)
    throw std::invalid_argument(
        "--refusals-as-warnings is not taken when no phase runs, as no judgement runs and the scene keeps its "
        "settings: "
        "leave it out, or run a phase with it");
}

class BatchRun {
 public:
  BatchRun(const CommandLine& options, State& state)
      : options_(options),
        state_(state),
        folder_(output_folder(options.image_path)),
        report_(PNGOutput::report_scale, state) {}

  /// Throws on any failure, which leaves every file as it was unless `has_written`.
  void run() {
    check_phases(options_);
    load_image();
    load_scene();
    announce(folder_);
    load_settings();
    check_start_of_analysis();
    has_made_folder_ = !std::filesystem::exists(folder_);
    ensure_folder(folder_);
    if (has_made_folder_) made_folder_.emplace(folder_);
    for (const Phase& phase : selected_phases()) run_phase(phase);
    write_results();
    if (const auto count = state_.warnings.size(); count > 0)
      announce(fmt::format("{} {}, which {} and {} hold", count,
                           count == 1 ? "refusal was set aside as a warning" : "refusals were set aside as warnings",
                           scene_path(folder_), report_path(folder_)));
  }

  bool has_written() const { return has_written_; }
  /// Whether the output folder is this run's own, and so goes again should the run write nothing into it.
  bool has_made_folder() const { return has_made_folder_; }
  const std::string& folder() const { return folder_; }

 private:
  struct Phase {
    int number;
    void (BatchRun::*run)();
    int reaches;  ///< The state's phase number afterwards.
  };

  bool is_selected(int phase) const { return options_.first_phase() <= phase && phase <= options_.last_phase(); }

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
      if (!state_.load_notice.empty()) announce(state_.load_notice);
      scene_phase_ = state_.phase_enumeration;
      if (selected_phases().empty()) check_rewritten_scene();
    }
    announce("... data loaded");
  }

  /// A scene written again keeps its phase, which must not promise what it does not hold.
  void check_rewritten_scene() const {
    const auto refuse = [&](std::string_view lacking, int phase) {
      throw std::runtime_error(fmt::format(
          "The scene {} was saved in phase {}, but holds no {}, and would be written again as if it did: run phase {} "
          "on it (-b {})",
          options_.scene_path, scene_phase_, lacking, phase, phase));
    };
    if (scene_phase_ == 4 && !state_.analysis.analysed()) refuse("analysis", 3);
    if (scene_phase_ >= 3 && !state_.is_relaxed()) refuse("relaxed lattice", 2);
    if (state_.analysis_set_aside)
      throw std::runtime_error(fmt::format(
          "The scene {} was written by an earlier version, whose analysis was made under verdicts of its own, and "
          "would be written again without it: run phase 3 on it (-b 3)",
          options_.scene_path));
  }

  void load_settings() {
    // A scene that is only written again keeps the settings under which its results were computed.
    if (selected_phases().empty()) return;
    state_.load_settings(options_.settings_path);
    if (options_.refusals_as_warnings) state_.refusals_as_warnings = true;
  }

  /// Better now than after two phases. Without a relaxed lattice every displacement, and so every force, is zero.
  void check_start_of_analysis() {
    if (!is_selected(3)) return;
    state_.check_analysis_settings();
    if (is_selected(2)) return;
    if (options_.scene_path.empty())
      throw std::runtime_error("Phase 3 needs a relaxed lattice: run phase 2 first, or load a scene with -f");
    if (scene_phase_ < 3)
      throw std::runtime_error(fmt::format(
          "Phase 3 needs a relaxed lattice, but the scene {} was saved in phase {}: run phase 2 first (-b 2)",
          options_.scene_path, scene_phase_));
    if (!state_.is_relaxed())
      throw std::runtime_error(fmt::format(
          "Phase 3 needs a relaxed lattice, but the scene {} holds none, though it was saved in phase {}: its rest "
          "positions are not those that relaxation gives. Run phase 2 first (-b 2)",
          options_.scene_path, scene_phase_));
    // What it would set aside as warnings, the analysis judges again.
    Refusals refusals(state_.refusals_as_warnings);
    judge_start_of_analysis(
        state_, fmt::format("the scene {} holds {} markers", options_.scene_path, state_.mesh.points.rows()), refusals);
  }

  void run_phase(const Phase& phase) {
    const std::vector<Warning> earlier = state_.warnings;
    (this->*phase.run)();
    state_.phase_enumeration = phase.reaches;
    for (const Warning& warning : state_.warnings)
      if (std::ranges::find(earlier, warning) == earlier.end())
        std::cerr << "Warning: the refusal was set aside, as the settings take refusals as warnings: "
                  << warning.message << std::endl;
  }

  void detect() {
    announce("Detecting vertices");
    state_.detect_vertices();
  }

  void recover_lattice() {
    require_points();
    const Eigen::Index found = state_.mesh.moved.rows();
    announce("Untangling");
    state_.recover_lattice();
    state_.final_relax();
    report_unmeasured();
    // The light around every marker is measured here where detection did not run, which takes seconds on a large
    // frame.
    announce("Checking the lattice");
    Refusals refusals(state_.refusals_as_warnings);
    timed("Checking the lattice", [&] {
      judge_lattice(state_,
                    is_selected(1) ? fmt::format("{} markers were found in {}", found, options_.image_path)
                                   : fmt::format("the scene {} holds {} markers", options_.scene_path, found),
                    refusals);
    });
    state_.keep_warnings("lattice", refusals.set_aside());
  }

  /// The analysis takes no displacement from these sites of the lattice, and a reader of the log should know of them.
  void report_unmeasured() const {
    std::vector<std::string> causes;
    for (const VerdictWords& verdict : verdict_table) {
      if (!verdict.left_out) continue;
      const auto count = state_.mesh.vertices_judged(verdict.verdict).size();
      // "1 of the markers that ...", which reads whole for each verdict, where "1 markers" would not.
      if (count > 0) causes.push_back(fmt::format("{} {}{}", count, count == 1 ? "of the " : "", verdict.counted_as));
    }
    if (!causes.empty()) fmt::print("Not taken as measurements: {}\n", fmt::join(causes, ", "));
  }

  void require_points() const {
    const auto count = state_.mesh.moved.rows();
    if (count >= 3) return;
    if (is_selected(1))
      throw std::runtime_error(fmt::format(
          R"(Phase 2 needs at least 3 points, but {} found in {} with "sigma" {:g} and "otsu_multiplier" {:g}: )"
          "set these in the settings to suit its markers",
          count == 1 ? "1 was" : fmt::format("{} were", count), options_.image_path, state_.sigma,
          state_.otsu_multiplier));
    throw std::runtime_error(
        fmt::format("Phase 2 needs at least 3 points, but {}: detect them in phase 1, or load a scene with -f",
                    options_.scene_path.empty() ? "no scene was given"
                                                : fmt::format("the scene {} holds {}", options_.scene_path, count)));
  }

  void analyse() {
    if (state_.mesh.triangles.size() == 0)
      throw std::runtime_error("Phase 3 needs a relaxed lattice: run phase 2 first, or load a scene with -f");
    if (!state_.image_from_pillars) {
      announce("Building the slab");
      state_.build_slab();
      if (!state_.analysis.notice.empty()) announce("Caution: " + state_.analysis.notice);
    }
    announce("Running analysis");
    state_.analyze_3d_mesh();
  }

  /// Both files are written in full before either replaces its earlier version, so that a full disk changes neither.
  /// The scene goes last, as the next run reads it: should the rename of the scene alone fail, the earlier scene is
  /// whole, and the message says which file is new.
  void write_results() {
    // Drawn from what the scene holds, as the window draws it, whichever phases ran.
    draw_whole_report(report_, report_path(folder_), state_);
    report_.finish();
    FileWriter scene(scene_path(folder_));
    scene.write(state_.scene_text());
    scene.finish();
    std::error_code ignored;
    const bool had_scene = std::filesystem::is_regular_file(scene_path(folder_), ignored);
    report_.commit();
    has_written_ = true;
    try {
      scene.commit();
    } catch (const std::runtime_error& error) {
      throw std::runtime_error(fmt::format("{}: the report {} is new, but {}", error.what(), report_path(folder_),
                                           had_scene ? "the earlier scene was kept" : "no scene was written"));
    }
  }

  const CommandLine& options_;
  State& state_;
  std::string folder_;
  PNGOutput report_;
  int scene_phase_ = 0;
  bool has_written_ = false;
  bool has_made_folder_ = false;
  std::optional<MadeFolder> made_folder_;  ///< For a library that aborts the process.
};

}  // namespace

int run_batch(const CommandLine& options, State& state) {
  std::string unused_folder;
  {
    BatchRun run(options, state);
    try {
      run.run();
      return EXIT_SUCCESS;
    } catch (const std::exception& error) {
      std::cerr << error.what() << std::endl;
      if (!run.has_written() && !options.image_path.empty())
        std::cerr << "Nothing was written: the earlier files in " << run.folder() << ", if any, were kept" << std::endl;
      if (!run.has_written() && run.has_made_folder()) unused_folder = run.folder();
    }
  }
  // Only once the run has removed its temporary files is the folder that it made empty again.
  std::error_code not_empty;
  if (!unused_folder.empty()) std::filesystem::remove(unused_folder, not_empty);
  return EXIT_FAILURE;
}

}  // namespace florvane
