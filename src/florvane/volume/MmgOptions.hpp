#pragma once

#include <string>

namespace florvane {

/// Options of the adaptive remeshing. The remeshers follow `hmin`, `hmax` and `hgrad`, refuse `enable_anisotropy`,
/// and are not affected by the rest.
struct MmgOptions {
  bool angle_detection = true;
  double angle_value = 45.0;
  double hausd = 0.01;
  double hsiz = 0.0;
  double hmin = 0.01;       ///< Smallest edge length.
  double hmax = 2.0;        ///< Largest edge length.
  double hgrad = 1.105171;  ///< Largest ratio between the lengths of neighbouring edges.
  bool enable_anisotropy = false;
  bool optim = false;
  bool optimLES = false;
  bool opnbdy = false;
  bool noinsert = false;
  bool noswap = false;
  bool nomove = false;
  bool nosurf = false;
  std::string metric_attribute = "no_metric";
  bool level_set = false;
  std::string ls_attribute = "no_ls";
  double ls_value = 0.0;
};

}  // namespace florvane
