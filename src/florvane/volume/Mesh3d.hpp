#pragma once

#include <Eigen/Core>
#include <nlohmann/json.hpp>
#include <string>

namespace florvane {

class Mesh;

/// The volume result: the slab of gel under the markers with its displacements and tractions, or the pillars with
/// their deflections and forces. Lengths are pixels times the scaling, in the frame of the point mesh; the top of the
/// slab is z = 0 and its bottom z = -thickness.
class Mesh3d {
 public:
  /// What a slab was meshed for. A scene file does not keep it.
  struct Recipe {
    float scaling = 0;
    float thickness = 0;
    Eigen::MatrixXd surface_sizes;  ///< Rows of x, y and the size wanted there; empty once the slab is remeshed.
  };

  /// The report of the last finite-element run.
  nlohmann::json simulation_output = nlohmann::json::object();
  Eigen::MatrixXd V;                ///< n x 3: the slab's vertices, or the pillars' rest positions.
  Eigen::MatrixXi F;                ///< The slab's surface triangles, wound outward. Pillars have none.
  Eigen::MatrixXi T;                ///< Its tetrahedra. A scene file does not keep them.
  Eigen::MatrixXd displacement;     ///< One row per vertex; 0 inside the slab.
  Eigen::MatrixXd traction_forces;  ///< One row per triangle of `F` (force per area), or per pillar (force).
  Recipe recipe;
  /// What building the slab found that the user should know of its forces, as displacements that stand little above
  /// the noise of the markers' places; empty when it found nothing. It goes with the slab.
  std::string notice;

  void clear() { *this = Mesh3d(); }
  bool empty() const { return V.size() == 0; }
  bool analysed() const { return traction_forces.size() > 0; }

  // Both analyses throw, and change nothing, on a bad setting, an unconverged solve or a result that is not finite.

  /// Treats each marker as the tip of a cantilever of modulus `eps`, area moment `I` and length `L`.
  void init_pillars(const Mesh& mesh, float eps, float I, float L, double scaling);

  /// Solves the slab in `V` and `T` with its bottom fixed and its top following the markers in x and y. A traction is
  /// the mean force per area exerted on the gel, in the unit of `E`; on the top, which is free in z, it has no z.
  /// `thickness` must be that of the slab. `padding_size` has no effect: the markers' displacements are extrapolated
  /// over the whole top.
  void init_nano_dots(const Mesh& mesh, float padding_size, float thickness, float E, float nu, double scaling,
                      const std::string& formulation);

  /// Writes "V", "F", "displacement" and the notice, if there is one, into the "analysis" object of a scene file.
  void save_mesh(nlohmann::json& json) const;
  /// Writes "traction_forces" into it.
  void save_traction(nlohmann::json& json) const;
  /// Replaces the whole result by that object; an absent key is an empty matrix. Throws, and changes nothing, if the
  /// matrices do not fit each other.
  void load(const nlohmann::json& json);
};

}  // namespace florvane
