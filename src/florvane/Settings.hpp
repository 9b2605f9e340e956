#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "florvane/volume/MmgOptions.hpp"

namespace florvane {

/// What a settings file can set, with the defaults. A json key is its member's name. Lengths in the analysis group are
/// in the scaled unit: micrometres, if `scaling` is in micrometres per pixel.
struct Settings {
  // The group "phase".
  int phase_enumeration = 0;  ///< 0 nothing loaded, 1 image loaded, 2 untangled, 3 relaxed, 4 analysed.

  // The group "settings".
  int lloyd_iterations = 20;
  float energy_variation_from_mean = 2.0f;  ///< A vertex is bad above this many times the mean Laplace energy.
  int perm_possibilities = 15;              ///< Search limit of the region resolver.
  float sigma = 1.5f;                       ///< Standard deviation of a marker's profile, in pixels.
  float otsu_multiplier = 0.3f;             ///< A marker must be brighter than this many times the Otsu level.
  /// Whether a refusal of the judgements of the image becomes a warning, which the scene keeps and the report draws at
  /// its place, while the run goes on; by default the image is refused.
  bool refusals_as_warnings = false;

  // The group "analysis_settings".
  bool image_from_pillars = false;
  MmgOptions mmg_options{.hgrad = 1.2};  ///< Only `hgrad` is a setting, under the key "mesh_gradation".
  float padding_size = 25.0f;            ///< Margin of the slab around the markers.
  float mesh_size = 0.15f;               ///< Finest edge length, in lattice spacings.
  float displacement_threshold = 0.18f;  ///< The mesh is finest where markers moved farther than this.
  bool relative_threshold = true;        ///< Whether that is a fraction of the largest displacement, or a length.
  float thickness = 30.0f;
  float scaling = 0.2f;              ///< Length of a pixel.
  float E = 13.578f;                 ///< Young's modulus of the gel; tractions come in its unit.
  float nu = 0.49f;                  ///< Poisson's ratio of the gel.
  float eps = 0.32967033982276917f;  ///< Young's modulus of the pillars.
  float I = 0.5f;                    ///< Their area moment of inertia.
  float L = 3.0f;                    ///< Their length.
  std::string formulation = "LinearElasticity";

  /// The numbers of the last file loaded, by key, as written there: a float holds 0.49999999 as 0.5, and a message
  /// about it should say what the user wrote.
  std::map<std::string, std::string> numbers_as_written;

  // Loading keeps no earlier value: a missing group or key takes its default, and unknown keys are ignored, with a
  // warning on standard error for each one in a settings file. Of a key or group given twice the last is taken, with
  // a warning too. A bad file or value throws std::runtime_error, which
  // names it, and changes nothing.

  /// Loads a settings file, or the defaults if `path` is empty.
  void load_settings(const std::string& path);
  void load_settings(const char* path) { load_settings(std::string(path)); }
  void load_settings(const nlohmann::json& groups);
  /// The same, but a setting that `groups` do not hold takes its value in `base`. The phase is not a setting.
  void load_settings(const nlohmann::json& groups, const Settings& base);
  void load_phase(const nlohmann::json& group);
  void load_detection_settings(const nlohmann::json& group);
  void load_analysis_settings(const nlohmann::json& group);

  nlohmann::json phase_json() const;
  nlohmann::json detection_settings_json() const;
  nlohmann::json analysis_settings_json() const;
};

}  // namespace florvane
