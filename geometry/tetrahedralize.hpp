#pragma once

#include <Eigen/Core>
#include <stdexcept>
#include <string>

// TetGen behind plain matrices. Input that is empty, flat or not finite raises std::invalid_argument, and a mesher that
// gives up or returns nothing raises MeshingFailed. Calls from several threads take turns.

namespace geometry {

/// TetGen gave up, or made no tetrahedra; the message says why, in words.
struct MeshingFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct TetMesh {
  Eigen::MatrixXd vertices;    ///< n x 3
  Eigen::MatrixXi tetrahedra;  ///< m x 4, of positive volume
  Eigen::MatrixXi boundary;    ///< k x 3, counter-clockwise seen from outside
};

/// Fills a closed triangle surface, whose triangles may wind either way. `switches` are TetGen's; "p" is implied.
TetMesh tetrahedralize(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& triangles, const std::string& switches);

/// Refines a mesh towards `sizes`, one target edge length per vertex. `switches` are TetGen's and hold "r" and "m".
TetMesh refine_tetrahedra(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& tetrahedra,
                          const Eigen::VectorXd& sizes, const std::string& switches);

/// The faces that belong to one tetrahedron only, each wound outward, in the order of their tetrahedra.
Eigen::MatrixXi boundary_triangles(const Eigen::MatrixXd& vertices, const Eigen::MatrixXi& tetrahedra);

/// Positive when d lies on the side from which a, b, c run counter-clockwise.
double signed_volume(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c,
                     const Eigen::Vector3d& d);

}  // namespace geometry
