/*
 * Reads the file line by line, parses each line with a `TextScanner` and collects the entries in
 * one flat list, which becomes the matrix at the end. The first row fixes the number of columns
 * for the rest.
 */
#include "orbenta/utils/read_matrix.hpp"

#include <fstream>
#include <optional>
#include <type_traits>
#include <vector>

#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/TextScanner.hpp"

namespace orbenta {
namespace {

/// The numbers on a line; nothing when the line holds other text.
template <class T>
std::optional<std::vector<T>> parse_row(const std::string& line) {
  std::vector<T> row;
  try {
    // Both branches convert to `double`, which holds a 32-bit `int` exactly, so integers survive
    // the detour.
    for (TextScanner text(line); !text.at_end();) row.push_back(std::is_integral_v<T> ? text.integer() : text.real());
  } catch (const ParseError&) {
    return std::nullopt;
  }
  return row;
}

}  // namespace

template <class T>
bool read_matrix(const std::string& path, Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>& mat) {
  // Emptied first, so that each early return leaves it empty.
  mat.resize(0, 0);
  std::ifstream file(path);
  std::vector<T> entries;
  size_t n_rows = 0;
  size_t n_columns = 0;
  for (std::string line; std::getline(file, line);) {
    const auto row = parse_row<T>(line);
    if (row && row->empty()) continue;
    if (!row || (n_rows > 0 && row->size() != n_columns)) {
      logger().error("list to matrix error");
      return false;
    }
    entries.insert(entries.end(), row->begin(), row->end());
    n_columns = row->size();
    ++n_rows;
  }
  // A file that did not open, or broke off while reading, ends the loop without reaching the end
  // of the file.
  if (!file.eof()) {
    logger().error("Failed to open file: {}", path);
    return false;
  }
  // The entries lie row by row, while `mat` stores columns, so the assignment reorders them.
  mat = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>::Map(entries.data(), n_rows, n_columns);
  return true;
}

template bool read_matrix(const std::string&, Eigen::MatrixXi&);
template bool read_matrix(const std::string&, Eigen::MatrixXd&);

}  // namespace orbenta
