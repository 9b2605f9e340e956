#pragma once

#include <Eigen/Core>
#include <nlohmann/json.hpp>

namespace florvane {

/// The volume result: the slab of gel under the markers with its displacements and tractions, or the pillars with
/// their deflections and forces. Lengths are pixels times the scaling, in the frame of the point mesh; the top of the
/// slab is z = 0 and its bottom z = -thickness.
class Mesh3d {
 public:
  /// The report of the last finite-element run.
  nlohmann::json simulation_output = nlohmann::json::object();
  Eigen::MatrixXd V;                ///< n x 3: the slab's vertices, or the pillars' rest positions.
  Eigen::MatrixXi F;                ///< The slab's surface triangles, wound outward. Pillars have none.
  Eigen::MatrixXi T;                ///< Its tetrahedra. A scene file does not keep them.
  Eigen::MatrixXd displacement;     ///< One row per vertex; 0 inside the slab.
  Eigen::MatrixXd traction_forces;  ///< One row per triangle of `F` (force per area), or per pillar (force).

  void clear() { *this = Mesh3d(); }
  bool empty() const { return V.size() == 0; }
  bool analysed() const { return traction_forces.size() > 0; }

  /// Writes "V", "F" and "displacement" into the "analysis" object of a scene file.
  void save_mesh(nlohmann::json& json) const;
  /// Writes "traction_forces" into it.
  void save_traction(nlohmann::json& json) const;
  /// Replaces the whole result by that object; an absent key is an empty matrix. Throws, and changes nothing, if the
  /// matrices do not fit each other.
  void load(const nlohmann::json& json);
};

}  // namespace florvane
