#pragma once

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

}  // namespace florvane
