/*
 * Writes a mesh and the fields at its points as a VTK XML file in plain text. Fields are collected
 * first by the `add` functions and go out with the next `write_tet_mesh`, which emits header,
 * points, point data, cells and footer in that order. Whether the points have three coordinates
 * decides, for the whole file, how points are padded and which cell type is named.
 */
#include "orbenta/mesh/VTUWriter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

// Four corners fit both a quad and a tetrahedron, so the count alone does not settle the type.
int vtk_cell_type(bool volume, Eigen::Index n_corners) {
  constexpr int triangle = 5, quad = 9, tetrahedron = 10, hexahedron = 12;
  if (n_corners == 4) return volume ? tetrahedron : quad;
  if (n_corners == 8 && volume) return hexahedron;
  if (n_corners == 3 && !volume) return triangle;
  logger().error("{} not supported", n_corners);
  return -1;
}

/// One line per row, with six digits right-aligned in `width`. The last line is not ended.
void write_rows(const Eigen::MatrixXd& values, std::size_t width, std::string_view row_end, std::ostream& out) {
  // Collects the whole text so that the stream gets a single write.
  fmt::memory_buffer text;
  for (Eigen::Index row = 0; row < values.rows(); ++row) {
    if (row > 0) text.push_back('\n');
    for (Eigen::Index column = 0; column < values.cols(); ++column) {
      if (column > 0) text.push_back(' ');
      // The second argument fills the inner braces as the width: 0.5 in width 4 becomes " 0.5",
      // and width 0 adds no padding.
      fmt::format_to(std::back_inserter(text), "{:>{}g}", values(row, column), width);
    }
    text.append(row_end);
  }
  out << std::string_view(text.data(), text.size());
}

std::size_t widest_entry(const Eigen::MatrixXd& values) {
  std::size_t width = 0;
  // Must use the same number format as `write_rows`, or the columns would not line up. The entries
  // 1 and -0.25 give 5.
  for (const double value : values.reshaped()) width = std::max(width, fmt::formatted_size("{:g}", value));
  return width;
}

}  // namespace

void VTUWriter::add_field(const std::string& name, const Eigen::MatrixXd& values) {
  // Rounding noise such as 1e-17 is written as 0. The test is false for NaN, which is therefore
  // kept.
  const Eigen::MatrixXd cleaned = (values.array().abs() < 1e-16).select(0.0, values);
  if (cleaned.cols() == 1) {
    add_scalar_field(name, cleaned);
  } else {
    add_vector_field(name, cleaned);
  }
}

void VTUWriter::add_scalar_field(const std::string& name, const Eigen::MatrixXd& values) {
  point_fields_.push_back({name, values, 1});
  // The field added last wins: `write_point_data` names it as the active scalars, though all
  // fields are written.
  scalar_field_name_ = name;
}

void VTUWriter::add_vector_field(const std::string& name, const Eigen::MatrixXd& values) {
  point_fields_.push_back({name, values, static_cast<int>(values.cols())});
  vector_field_name_ = name;
}

// Takes any cells `vtk_cell_type` knows, not just tetrahedra, but all of one kind, since each row
// of `cells` has the same number of corners.
bool VTUWriter::write_tet_mesh(const std::string& path, const Eigen::MatrixXd& points, const Eigen::MatrixXi& cells) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  // Has to be set before the points and cells are written, as both read it.
  volume_cells_ = points.cols() == 3;
  write_header(static_cast<int>(points.rows()), static_cast<int>(cells.rows()), out);
  write_points(points, out);
  write_point_data(out);
  write_cells(cells, out);
  write_footer(out);
  // Closing flushes what is still buffered, so the check after it also catches a disk that filled
  // up at the end.
  out.close();
  if (!out) return false;
  // Reached only on success; after a failure the added fields are still held.
  clear();
  return true;
}

void VTUWriter::write_header(int n_points, int n_cells, std::ostream& out) {
  out << "<VTKFile type=\"UnstructuredGrid\" version=\"1.0\">\n<UnstructuredGrid>\n";
  out << fmt::format(R"(<Piece NumberOfPoints="{}" NumberOfCells="{}">)", n_points, n_cells) << '\n';
}

void VTUWriter::write_points(const Eigen::MatrixXd& points, std::ostream& out) const {
  out << "<Points>\n"
      << R"(<DataArray type="Float32" NumberOfComponents="3" format="ascii">)" << '\n';
  // VTK points have three coordinates, so a planar point (0.5, 1) is written as "0.5 1 0".
  write_rows(points, 0, volume_cells_ ? "" : " 0", out);
  // `write_rows` leaves its last line open; without points there is no line to end.
  if (points.rows() > 0) out << '\n';
  out << "</DataArray>\n</Points>\n";
}

void VTUWriter::write_point_data(std::ostream& out) const {
  // No field has set a name, so the section is left out altogether.
  if (scalar_field_name_.empty() && vector_field_name_.empty()) return;
  out << "<PointData ";
  if (!scalar_field_name_.empty()) out << fmt::format(R"(Scalars="{}" )", scalar_field_name_);
  if (!vector_field_name_.empty()) out << fmt::format(R"(Vectors="{}" )", vector_field_name_);
  out << ">\n";
  for (const auto& [name, values, components] : point_fields_) {
    out << fmt::format(R"(<DataArray type="Float32" Name="{}" NumberOfComponents="{}" format="ascii">)", name,
                       components)
        << '\n';
    if (values.cols() != 1) std::cout << "Warning: writing matrix in vtu file (check ordering of values)\n";
    if (values.size() > 0) write_rows(values, widest_entry(values), "", out);
    out << "</DataArray>\n";
  }
  out << "</PointData>\n";
}

void VTUWriter::write_cells(const Eigen::MatrixXi& cells, std::ostream& out) const {
  const Eigen::Index n_corners = cells.cols();
  out << "<Cells>\n"
      << R"(<DataArray type="UInt64" Name="connectivity" format="ascii">)" << '\n';
  for (const auto& cell : cells.rowwise()) {
    for (Eigen::Index k = 0; k < n_corners; ++k) out << cell[k] << (k + 1 < n_corners ? ' ' : '\n');
  }
  out << "</DataArray>\n";

  // One type serves all cells, and so is both the smallest and the largest of the range.
  const auto type = [&] { return vtk_cell_type(volume_cells_, n_corners); };
  out << fmt::format(R"(<DataArray type="UInt8" Name="types" format="ascii" RangeMin="{}" RangeMax="{}">)", type(),
                     type())
      << '\n';
  for (Eigen::Index cell = 0; cell < cells.rows(); ++cell) out << type() << '\n';
  out << "</DataArray>\n";

  out << fmt::format(R"(<DataArray type="UInt64" Name="offsets" format="ascii" RangeMin="{}" RangeMax="{}">)",
                     n_corners, cells.size())
      << '\n';
  // An offset is where a cell ends in the connectivity list, hence the count from 1. Two
  // tetrahedra give 4 and 8, and the last offset equals `cells.size()`, the upper end of the range
  // above.
  for (Eigen::Index cell = 1; cell <= cells.rows(); ++cell) out << cell * n_corners << '\n';
  out << "</DataArray>\n</Cells>\n";
}

// Closes the elements that `write_header` opened, innermost first.
void VTUWriter::write_footer(std::ostream& out) { out << "</Piece>\n</UnstructuredGrid>\n</VTKFile>\n"; }

}  // namespace orbenta
