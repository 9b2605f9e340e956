/*
 * Reads corner values from a text file and blends them over boundary primitives. `load` fills the
 * rows, `init` checks their ids against the mesh, and the function from `read_data` looks a row up
 * for each point when the boundary data are evaluated.
 */
#include "orbenta/problem/NodeProblem.hpp"

#include <fstream>
#include <sstream>

#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/problem/parameters.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {

void NodeValues::load(const std::string& path) {
  // Cleared before opening, so a file that cannot be opened leaves no rows of an earlier one.
  rows_.clear();
  std::ifstream file(path);
  if (!file) logger().error("Failed to open file: {}", path);

  for (std::string line; std::getline(file, line);) {
    std::istringstream tokens(line);
    // Keeps the decimal sign a point whatever the global locale is.
    tokens.imbue(std::locale::classic());
    int primitive = 0;
    bool unused_flag = false;
    if (!(tokens >> primitive)) continue;
    tokens >> unused_flag;
    // A repeated id replaces the earlier row. The line "7 1 0.5 2" gives primitive 7 the row {0.5,
    // 2}; a flag other than 0 or 1 stops the stream and leaves the row empty.
    std::vector<double>& row = rows_[primitive] = {};
    for (double value = 0; tokens >> value;) row.push_back(value);
  }
}

void NodeValues::init(const Mesh& mesh) const {
  const int n_primitives = mesh.is_volume() ? mesh.n_faces() : mesh.n_edges();
  for (const auto& [primitive, row] : rows_) {
    if (primitive < 0 || primitive >= n_primitives) {
      throw std::invalid_argument(
          fmt::format("[NodeProblem] \"values\" names primitive {}, but the mesh has {}", primitive, n_primitives));
    }
  }
}

std::span<const double> NodeValues::of_primitive(int primitive) const {
  const auto row = rows_.find(primitive);
  // The span points into `rows_`, so it is valid only until the next `load`.
  return row == rows_.end() ? std::span<const double>() : row->second;
}

void NodeProblem::set_parameters(const nlohmann::json& params) {
  read_if_present(params, "rhs", load.x());
  if (params.contains("values")) values_.load(params.at("values").get<std::string>());
  read_boundaries(params);
}

auto NodeProblem::read_data(const nlohmann::json& /*entry*/) const -> Data {
  // Captures the problem itself, not the rows, so a copied problem would still read from its
  // source. This is why copying is deleted.
  return [this](const BoundaryPoints& at, int i, int /*component*/) {
    const std::span<const double> corners = values_.of_primitive(at.global_ids(i));
    if (std::ssize(corners) > at.uv.cols()) {
      throw std::invalid_argument(
          fmt::format("[NodeProblem] \"values\" has more numbers than corners for primitive {}", at.global_ids(i)));
    }
    double value = 0;
    // Weights (0.25, 0.75) and corners {2, 6} give 0.5 + 4.5 = 5. Corners missing from a short row
    // count as zero.
    for (int k = 0; k < std::ssize(corners); ++k) value += at.uv(i, k) * corners[k];
    return value;
  };
}

}  // namespace orbenta
