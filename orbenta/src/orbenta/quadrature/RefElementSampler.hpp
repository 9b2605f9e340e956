#pragma once

#include <Eigen/Core>
#include <optional>

namespace orbenta {

/// A small mesh of one reference element, on which fields are evaluated for display.
struct SampleMesh {
  Eigen::MatrixXd corners;  ///< of the reference element, in its own order
  Eigen::MatrixXd points;   ///< reference coordinates, n x 2 or n x 3
  Eigen::MatrixXi faces;    ///< the triangles of a planar shape, the boundary triangles of a solid one
  Eigen::MatrixXi tets;     ///< positively oriented; none for a planar shape
  Eigen::MatrixXi edges;    ///< those that lie on an edge of the reference element
};

/// The sample meshes of the reference simplex and of the reference square or cube.
/// Each is built when first read and kept until `init` changes its size. Not thread-safe.
class RefElementSampler {
 public:
  /// The process-wide sampler. Another run may have used it, so call `init` before reading.
  static RefElementSampler& sampler();

  /// Bounds the area or volume of a sample cell by `n_elements * relative_area`: a finer mesh gets coarser samples,
  /// and one without elements only the corners.
  /// Throws `std::invalid_argument` unless `relative_area` is positive and finite.
  void init(bool is_volume, int n_elements, double relative_area);

  /// Builds both meshes now. Until the next `init`, several threads may then read them.
  void build();

  bool is_volume() const { return is_volume_; }

  /// Both are empty before the first `init`, and throw `std::runtime_error` if the mesher fails.
  const SampleMesh& simplex();
  const SampleMesh& cube();

 private:
  bool is_volume_ = false;
  double area_bound_ = 0;
  std::optional<SampleMesh> simplex_ = SampleMesh();
  std::optional<SampleMesh> cube_ = SampleMesh();
};

}  // namespace orbenta
