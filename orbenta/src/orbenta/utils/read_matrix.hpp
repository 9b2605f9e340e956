#pragma once

#include <Eigen/Core>
#include <string>

namespace orbenta {

/// Reads a text file with one matrix row per line and white space between the numbers. Blank lines are skipped.
///
/// When the file cannot be opened, holds anything but numbers of type T or has rows of unequal length, logs an error,
/// empties `mat` and returns false. T is `int` or `double`.
template <class T>
[[nodiscard]] bool read_matrix(const std::string& path, Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>& mat);

}  // namespace orbenta
