#pragma once

#include <algorithm>
#include <cmath>

#include "florvane/detection/student_t.hpp"

namespace florvane {

/// Welch's one-sided test of whether a fitted amplitude stands above the noise, which is taken as 1.96 standard
/// deviations of the fit's residuals.
class AmplitudeTest {
 public:
  AmplitudeTest(double pixels, double amplitude_se, double residual_sd) : noise_level_(z_level * residual_sd) {
    const double amplitude_variance = amplitude_se * amplitude_se;
    const double noise_variance = noise_level_ * noise_level_ / (2 * (pixels - 1));
    const double total = amplitude_variance + noise_variance;
    combined_se_ = std::sqrt(total / pixels);
    dof_ = (pixels - 1) * total * total / (amplitude_variance * amplitude_variance + noise_variance * noise_variance);
  }

  double p_value(double amplitude) const { return student_t::tcdf((noise_level_ - amplitude) / combined_se_, dof_); }

  /// The amplitude whose p-value is `level`.
  double critical_amplitude(double level) const {
    return noise_level_ + student_t::critical_value(level, dof_) * combined_se_;
  }

 private:
  static constexpr double z_level = 1.959963984540054;

  double noise_level_;
  double combined_se_;
  double dof_;
};

/// Chance that the noise of a picture gives, somewhere in it, a spot that passes `stands_above_chance`.
inline constexpr double noise_spot_chance = 0.01;
/// Times the level of that chance that an amplitude must reach over its error: the spots of noise found in dim
/// pictures reach at most 0.85 of that level, the dimmest markers at the least light allowed 2.3 times it
/// (docs/validation.md, "Faint spots").
inline constexpr double faint_over_chance = 1.5;

/// Whether a fitted amplitude over its error, from a fit of `fit_pixels` pixels, stands above what the picture's own
/// noise gives a spot somewhere among its `picture_pixels` by chance: a marker found where the light is noise alone, as
/// in a gap of the lattice, would be taken for a measurement at a random place. An exact fit stands if it is positive.
inline bool stands_above_chance(double amplitude, double amplitude_se, double fit_pixels, double picture_pixels) {
  if (!(amplitude > 0)) return false;
  if (amplitude_se == 0) return true;
  const double level =
      student_t::critical_value(noise_spot_chance / std::max(picture_pixels, 1.0), std::max(fit_pixels - 1, 1.0));
  return amplitude > faint_over_chance * level * amplitude_se;
}

}  // namespace florvane
