#pragma once

#include <Eigen/Core>
#include <iosfwd>
#include <string>
#include <vector>

namespace orbenta {

/// Writes a mesh of one cell shape, with fields on its points, as an ASCII VTK unstructured grid of six digits.
class VTUWriter {
 public:
  /// Adds a field of one row per point: a scalar field if it has one column, otherwise a vector field.
  /// Magnitudes below 1e-16 are written as 0.
  void add_field(const std::string& name, const Eigen::MatrixXd& values);
  void add_scalar_field(const std::string& name, const Eigen::MatrixXd& values);
  void add_vector_field(const std::string& name, const Eigen::MatrixXd& values);

  /// Writes triangles or quads if `points` has two columns, tetrahedra or hexahedra if it has three, then forgets the
  /// fields. Returns false, and keeps them, if the file could not be written in full.
  bool write_tet_mesh(const std::string& path, const Eigen::MatrixXd& points, const Eigen::MatrixXi& cells);

  /// Forgets the fields, but not the names of the current scalar and vector field.
  void clear() { point_fields_.clear(); }

  // The pieces of the file, in order.
  static void write_header(int n_points, int n_cells, std::ostream& out);
  void write_points(const Eigen::MatrixXd& points, std::ostream& out) const;
  void write_point_data(std::ostream& out) const;
  void write_cells(const Eigen::MatrixXi& cells, std::ostream& out) const;
  static void write_footer(std::ostream& out);

 private:
  struct VTKDataNode {
    std::string name;
    Eigen::MatrixXd values;
    int components;
  };

  bool volume_cells_ = false;
  std::vector<VTKDataNode> point_fields_;
  std::string scalar_field_name_, vector_field_name_;
};

}  // namespace orbenta
