#pragma once

#include <Eigen/Core>
#include <vector>

#include "orbenta/assembler/FunctionSpace.hpp"
#include "orbenta/basis/ElementTopology.hpp"
#include "orbenta/basis/InterfaceData.hpp"
#include "orbenta/polytope/IntegralConstraints.hpp"

namespace orbenta {

/// The boundary of a polygon or polyhedron, with the geometry and the bases that its neighbours have there.
/// It refers to the neighbours' records, which must stay in place.
class PolytopeBoundary {
 public:
  /// Every side needs a neighbour that is not a polytope, and in a volume a hexahedron. Otherwise throws
  /// `std::invalid_argument`, or `std::out_of_range` if the side is not in `interfaces` at all.
  PolytopeBoundary(const Mesh& mesh, int element, const FunctionSpace& space, const InterfaceMap& interfaces);

  int element() const { return element_; }
  const std::vector<PolytopeSide>& sides() const { return sides_; }

  /// The global nodes whose functions do not vanish on the boundary, in ascending order and each with weight 1.
  const std::vector<Local2Global>& nodes() const { return nodes_; }

  /// The position of a global node in `nodes`; -1 if it is not there.
  int local_index(int global_index) const;

  /// The neighbour's reference coordinates of points of a side. `uv` is n x 1 on an edge and n x 2 on a face, with u
  /// leading from the side's first vertex to its second and v to its last.
  Eigen::MatrixXd reference_points(int side, const Eigen::MatrixXd& uv) const;

  /// The physical positions of such reference points.
  Eigen::MatrixXd positions(int side, const Eigen::MatrixXd& reference) const;

  /// The values there, one column per node.
  Eigen::MatrixXd traces(int side, const Eigen::MatrixXd& reference) const;

  /// Either of those two.
  using SideField = Eigen::MatrixXd (PolytopeBoundary::*)(int side, const Eigen::MatrixXd& reference) const;

  /// The integrals of each node's function, taken over the boundary: one row per node.
  Eigen::MatrixXd flux(const IntegralConstraints& constraints) const;

 private:
  struct Neighbor {
    const ElementBases* bases;
    const ElementBases* geometry;
    std::vector<int> local_bases;
    Eigen::MatrixXd corners;     ///< of the side, in reference coordinates
    Eigen::RowVectorXd outward;  ///< the side's reference normal that leaves the polytope, as long as the side is large
  };

  int element_;
  std::vector<PolytopeSide> sides_;
  std::vector<Neighbor> neighbors_;
  std::vector<Local2Global> nodes_;
};

}  // namespace orbenta
