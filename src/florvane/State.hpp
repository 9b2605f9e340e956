#pragma once

#include <Eigen/Core>
#include <string>

#include "florvane/Mesh.hpp"
#include "florvane/Settings.hpp"
#include "florvane/volume/Mesh3d.hpp"

namespace florvane {

/// Everything that the pipeline works on, and its steps from image to forces. A step that cannot be done throws.
class State : public Settings {
 public:
  /// The instance that the program's window and batch run work on.
  static State* state();

  /// Grey values from 0 to 1, width x height. The pixel in column c and file row r is `image(c, height - 1 - r)`,
  /// and the point (c + 1, r + 1) of the mesh.
  Eigen::MatrixXd image;
  Mesh mesh;
  Mesh3d analysis;

  Eigen::MatrixXd hull_polygon;   ///< The moved positions along `mesh.boundary`.
  Eigen::MatrixXd hull_vertices;  ///< With `hull_faces`, a triangulation of that polygon.
  Eigen::MatrixXi hull_faces;

  /// Why `load_image`, `load` or `save` last returned false. It names the file.
  std::string last_error;

  /// Starts over in phase 1 with a PNG or TIFF file. If that cannot be read it starts over with the previous image.
  bool load_image(const std::string& path);

  /// Reads a scene file: settings, phase, point mesh and volume result. A failure changes nothing.
  bool load(const std::string& path);
  /// Writes the scene to `path + ".json"` if `as_file`, else to all.json in the existing folder `path`. A failure
  /// leaves an earlier file as it was.
  bool save(const std::string& path, bool as_file);
  /// Whether `folder` holds a readable all.json.
  static bool is_data_available(const std::string& folder);

  /// Finds the markers in the image and triangulates them. Does not compute the hull.
  void detect_vertices();

  /// Recomputes `mesh.boundary` and the hull from the moved positions, if there are at least three.
  void compute_hull();
  /// Does nothing: the loose hull needs no cleaning.
  void clean_hull() {}

  /// Discards what was derived from the points, as is due after editing them. Leaves the phase to the caller.
  void reset_state();

 private:
  /// Clears the hull, the regions and the volume result.
  void clear_derived();
};

}  // namespace florvane
