#pragma once

#include <Eigen/Core>
#include <nlohmann/json_fwd.hpp>

namespace florvane {

namespace internal {

/// The statistics of one Gaussian fit; see `DetectionParams` for their meanings.
struct Params {
  double A, sigma, C, std_x, std_y, std_A, std_sigma, std_C, mean, std, RSS;
};

}  // namespace internal

/// The fit statistics of a set of points: twelve columns with one entry per point. Lengths are in pixels, grey values
/// in the image's range of 0 to 1. A point that was added rather than detected has 0 in every column.
class DetectionParams {
 public:
  Eigen::VectorXd A;          ///< Amplitude above the background.
  Eigen::VectorXd sigma;      ///< Width of the Gaussian, which the fit holds fixed.
  Eigen::VectorXd C;          ///< Background.
  Eigen::VectorXd std_x;      ///< Standard error of x.
  Eigen::VectorXd std_y;      ///< Standard error of y.
  Eigen::VectorXd std_A;      ///< Standard error of `A`.
  Eigen::VectorXd std_sigma;  ///< -1, since the width is not estimated.
  Eigen::VectorXd std_C;      ///< Standard error of `C`.
  Eigen::VectorXd mean;       ///< Mean of the residuals.
  Eigen::VectorXd std;        ///< Sample standard deviation of the residuals.
  Eigen::VectorXd RSS;        ///< Residual sum of squares.
  Eigen::VectorXd pval_Ar;    ///< One-sided p-value of the amplitude against the noise; NaN for an exact fit.

  int size() const { return static_cast<int>(A.size()); }

  /// Leaves the entries undefined if the size changes.
  void resize(int n);
  /// Keeps the leading entries; new ones are 0.
  void conservative_resize(int n);
  void setZero(int n);

  /// Entry k becomes the former entry `indices(k)`. Indices may repeat or be left out.
  void remap(const Eigen::VectorXi& indices);
  void remove_index(int i);
  void push_back_const(double value);
  void push_back_params(const DetectionParams& other);

  /// Sets entry i of every column but `pval_Ar`.
  void set_from(const internal::Params& fit, int i);
  /// Sets entry i to the first entry of `other`.
  void set_from(const DetectionParams& other, int i);
  /// A record of entry i alone.
  DetectionParams get_index(int i) const;

  /// Adds the first entry of `other` to every entry.
  void sum(const DetectionParams& other);
  void divide(double divisor);

  /// Writes a tab-separated table to standard output.
  void print() const;

  /// Writes each column as an array under its name.
  void save(nlohmann::json& json) const;
  /// Reads null as NaN. Throws, and changes nothing, if a column is missing or their lengths differ.
  void load(const nlohmann::json& json);
};

}  // namespace florvane
