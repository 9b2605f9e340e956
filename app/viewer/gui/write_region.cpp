/*
 * Exports one region as a table of vertices and a table of loop edges. write_region prepares the
 * folder and passes both tables through write_table. The edges hold row numbers of the vertex
 * table, which works because the loop's vertices come first there.
 */
#include "viewer/gui/write_region.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "florvane/utils/files.hpp"

namespace florvane {
namespace {

Eigen::MatrixXd vertex_table(const Mesh& mesh, const Region& region) {
  const std::vector<int> vertices = region.local_to_global();
  Eigen::MatrixXd table(vertices.size(), 3);
  for (int row = 0; const int v : vertices) {
    // Vertices beyond the end of the parameters get 0. Deviations of 0.03 and 0.04 combine to
    // 0.05.
    const double error = v < mesh.params.size() ? std::hypot(mesh.params.std_x[v], mesh.params.std_y[v]) : 0;
    table.row(row++) << mesh.detected(v, 0), mesh.detected(v, 1), error;
  }
  return table;
}

Eigen::MatrixXi edge_table(const State& state, const std::vector<int>& loop) {
  const Eigen::VectorXi rim = state.increase_boundary(state.increase_boundary(state.mesh.boundary));
  const auto on_rim = [&](int k) { return std::binary_search(rim.begin(), rim.end(), loop[k]); };
  const int size = static_cast<int>(loop.size());
  Eigen::MatrixXi table(size, 2);
  int rows = 0;
  // The modulo closes the loop: with 4 vertices the last side is 3, 0. A side is left out if
  // either end is on the rim, which has to be sorted for the binary search.
  for (int k = 0; k < size; ++k)
    if (const int next = (k + 1) % size; !on_rim(k) && !on_rim(next)) table.row(rows++) << k, next;
  return table.topRows(rows);
}

template <class Matrix>
void write_table(const std::string& path, const Matrix& table) {
  write_file(path, (std::ostringstream() << table << '\n').str());
}

}  // namespace

void write_region(const State& state, int index, std::string folder) {
  // The empty first part makes sure of `folder` itself before the subfolders are added one by one.
  for (const std::string& part :
       {std::string(), std::string("/florvane"), std::string("/regions"), '/' + std::to_string(index)})
    ensure_folder(folder += part);
  const Region& region = state.regions[index];
  write_table(folder + "/V.vert", vertex_table(state.mesh, region));
  write_table(folder + "/E.edge", edge_table(state, region.region_boundary));
}

}  // namespace florvane
