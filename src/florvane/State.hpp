#pragma once

#include <Eigen/Core>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "florvane/Mesh.hpp"
#include "florvane/Settings.hpp"
#include "florvane/detection/marker_near.hpp"
#include "florvane/detection/unexplained_light.hpp"
#include "florvane/judgements/refusals.hpp"
#include "florvane/regions/Region.hpp"
#include "florvane/volume/Mesh3d.hpp"

namespace florvane {

/// The steps whose judgements may refuse the image, in their order: detection, the lattice, and the analysis, which
/// judges the lattice again.
inline constexpr std::string_view judging_steps[] = {"detection", "lattice", "analysis"};

/// A refusal of a judgement of the image that `Settings::refusals_as_warnings` set aside: the step that judged (one of
/// `judging_steps`) and what the refusal said, which names its place as "near (x, y)" where it has one.
struct Warning {
  std::string step;
  std::string message;
  bool operator==(const Warning&) const = default;
};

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

  /// The refusals that the judgements set aside, in the order of their steps; empty unless `refusals_as_warnings`.
  std::vector<Warning> warnings;
  /// Replaces the warnings of `step` and of the steps after it by `set_aside`, less those that an earlier step holds.
  void keep_warnings(std::string_view step, const std::vector<std::string>& set_aside);

  std::vector<Region> regions;        ///< Where the lattice is badly matched. Valid for the current triangles only.
  int not_properly_closed_count = 0;  ///< This and the next two count the outcomes of the last resolution.
  int no_solution_count = 0;
  int solved_count = 0;
  int small_region_count = 0;

  bool fix_regular_vertices = false;  ///< Whether Lloyd relaxation leaves the well-placed points alone.

  /// Why `load_image`, `load` or `save` last returned false. It names the file.
  std::string last_error;
  /// Whether the scene last loaded was written by an earlier version, which kept no verdicts on its markers. Loading
  /// judges them as a run of its image would, relaxes a relaxed lattice again under them, and sets aside the analysis,
  /// going back to phase 3.
  bool judged_on_load = false;
  /// Whether that loading set aside an analysis.
  bool analysis_set_aside = false;
  /// What it did, or could not do, naming the file, as the user should learn it; empty for a scene of this version.
  std::string load_notice;

  /// Starts over in phase 1 with a PNG or TIFF file. If that cannot be read it changes nothing but `last_error`.
  bool load_image(const std::string& path);

  /// Reads a scene file: settings, phase, point mesh and volume result. A setting that the file does not hold keeps
  /// its value. A failure changes nothing. With an image, a scene whose points lie beyond it is refused.
  bool load(const std::string& path);
  /// The text of the scene file that `save` writes.
  std::string scene_text() const;
  /// The same with the detection settings of `detection`.
  std::string scene_text(const Settings& detection) const;
  /// Writes the scene to `path + ".json"` if `as_file`, else to all.json in the existing folder `path`. A failure
  /// leaves an earlier file as it was.
  bool save(const std::string& path, bool as_file);
  /// Whether `folder` holds a readable all.json.
  static bool is_data_available(const std::string& folder);

  /// Finds the markers in the image and triangulates them. Where the camera reads its columns or rows with offsets of
  /// their own (`line_offsets`), takes them out of `image` and finds the markers again in what is left, as a
  /// calibration of the camera would. Does not compute the hull. Throws std::runtime_error, and
  /// changes nothing, if the picture is refused (`judge_picture`) or the points found lie less than six times `sigma`
  /// apart, as detection then loses or misplaces markers; with `refusals_as_warnings` these are its warnings instead.
  void detect_vertices();

  /// Recomputes `mesh.boundary` and the hull from the moved positions, if there are at least three.
  void compute_hull();
  /// Does nothing: the loose hull needs no cleaning.
  void clean_hull() {}

  /// The marker that the user saw at `click`: fitted to the light of the image within a spacing of the markers of it,
  /// as `marker_near` fits one, passing over made-up points. Throws std::runtime_error, naming the place, where the
  /// image shows no marker's light there that no point holds yet, or where no image is open.
  MarkerNear marker_near(const Eigen::Vector3d& click) const;
  /// Prepares now what `marker_near` needs of the whole image under the current sigma, which takes a second on a
  /// camera's whole frame, unless it is ready. It is kept while the image and sigma stay the same, and copied with the
  /// state.
  void prepare_marker_picture() const;
  /// Adds that marker as a point (z = 0) with its fit, measured as one detected is, that is in no triangle until the
  /// next untangling. Where the points hold no fits, it holds none either.
  void add_marker(const MarkerNear& marker);
  /// Both; a refusal changes nothing.
  void add_vertex(const Eigen::Vector3d& click) { add_marker(marker_near(click)); }
  /// Inside a region, closes the hole and detects the regions again; elsewhere leaves the hole and clears them.
  void delete_vertex(int index);

  /// Recovers the lattice, which is phase 2. Clears the regions and the volume result.
  void untangle();
  /// Untangles the lattice and finds its badly matched regions: the lattice step of the window and of a batch run.
  void recover_lattice();
  /// Finds the rest positions, which is phase 3. The rim and the ring inside it count as not displaced: they rest where
  /// they were detected, even if moved by hand. Then leaves out as `Verdict::place_off` the markers of stretches whose
  /// places are off (`markers_with_places_off`), judged again from the markers measured otherwise.
  void final_relax();
  /// Leaves out the markers of stretches whose places are off, as `final_relax` does after relaxing.
  void leave_out_places_off();
  /// Spreads the points evenly over the hull, which must have been computed.
  void relax_with_lloyd();

  /// The rim and the ring inside it, which count as not displaced.
  Eigen::VectorXi outer_rings() const;
  /// The markers that relaxation moves, and so the only ones that can have a displacement: those with six neighbours
  /// that lie neither on the rim nor on the ring inside it. Ascending.
  std::vector<int> measurable_markers() const;
  /// Throws std::runtime_error if none of them is a measurement, since every displacement, and so every force, would
  /// be 0 by definition. `markers` says how many there are and where, as in "20 markers were found in cell.png".
  void require_measurable_markers(std::string_view markers) const;
  /// Throws std::runtime_error, naming the place, if the lattice is one that a gel cannot have or whose forces would
  /// come out wrong: seams and lens distortion, then holes, gaps, printed steps, rest lengths, tears and doubled
  /// markers (florvane/judgements). Nothing without triangles or a measured marker.
  void require_sound_lattice() const;
  /// The same judgements, each refusal going to `refusals`, which may keep it and let the judgements after it run.
  void judge_sound_lattice(Refusals& refusals) const;
  /// Throws std::runtime_error, naming the place, if the outer rings are strained where the cell's pull reaches them
  /// (florvane/judgements/rim.hpp).
  void require_undisplaced_rim() const;
  /// Throws std::runtime_error, naming the place, if the markers' places are off by more than their fits' errors
  /// somewhere, as anything in the image besides the markers on a smooth background makes them, or if the markers are
  /// out of focus, by the light around each marker measured once (florvane/judgements/places.hpp, optics.hpp). Nothing
  /// without an image, fit statistics or triangles.
  void require_places_within_errors() const;
  /// The same judgements, each refusal going to `refusals`, which may keep it and let the judgement of focus run.
  void judge_places(Refusals& refusals) const;
  /// The light around each of the mesh's markers (`unexplained_light`), one row per point, NaN for a point without a
  /// fit. Measured once, by detection or else on the first call, and kept while the image, `sigma` and the places and
  /// fits of the markers stay as they were; a marker that untangling leaves out still lights its neighbours' windows.
  LightAroundMarkers light_around_markers() const;
  /// Whether there is a lattice whose outer rings rest where `final_relax` puts them, and each of those markers at the
  /// mean of its neighbours' rest positions, as relaxation leaves them.
  bool is_relaxed() const;

  /// `vertices` and their neighbours, ascending.
  Eigen::VectorXi increase_boundary(const Eigen::VectorXi& vertices) const;
  /// Groups the vertices that are off balance or lack six neighbours, away from the rim, into `regions`.
  void detect_bad_regions();
  /// Drops the regions whose loops have at most six vertices.
  void erase_small_regions();
  void check_regions();
  void check_region(int index);
  /// Grows a region by one ring.
  void grow_region(int index);
  /// Grows every region by one ring, and merges those that then touch.
  void grow_regions();
  /// The first region with `vertex` inside, or -1.
  int find_region_by_interior_vertex(int vertex) const;
  /// The regions with `vertex` on their loop, ascending.
  std::vector<int> find_region_by_boundary_vertex(int vertex) const;
  /// Splices the solution of a region, if it has one, into the mesh and drops the region.
  void resolve_region(int index);
  void resolve_regions();
  /// Cuts the first region whose loop holds both vertices, if that is possible, and appends the halves that have an
  /// interior in its place.
  void split_region(const Eigen::Vector2i& split_ends);

  /// Throws std::invalid_argument, naming the setting, unless the analysis and its meshing can work with them all.
  void check_analysis_settings() const;
  /// The target edge length at each background vertex: finest where the markers moved most.
  Eigen::VectorXd propagate_sizing_field(const BackgroundMesh& background) const;
  /// Replaces the volume result by the top face of the slab.
  void mesh_2d_adaptive();
  /// Replaces the volume result by a slab under that face, which is made first unless the result is one.
  void extrude_2d_mesh();
  void mesh_3d_volume() { extrude_2d_mesh(); }
  /// Replaces the volume result by a slab whose sizes are graded in depth too.
  void remesh_3d_adaptive();
  /// Both of the above, as the analysis of a gel needs its slab, and prints the time that they took together. Refuses
  /// first, as `check_analysis_settings` would, the settings of the gel that the analysis would refuse after it.
  void build_slab();
  /// Computes displacements and forces, which is phase 4. A gel is meshed first if the volume result has no tetrahedra
  /// or was made for another scaling or thickness. Throws if the lattice is not relaxed, if no marker can be measured
  /// or if the outer rings are displaced. A failure leaves the earlier result. With `refusals_as_warnings`, what the
  /// judgements refuse is kept as warnings of the analysis instead.
  void analyze_3d_mesh();

  /// Discards what was derived from the points, the lattice's and the analysis's warnings with it, as is due after
  /// editing them. Leaves the phase to the caller.
  void reset_state();

 private:
  /// Clears the hull, the regions and the volume result.
  void clear_derived();

  /// What `marker_near` prepares of the whole image, kept for the next click while the image and sigma stay the same.
  mutable std::shared_ptr<const MarkerPicture> marker_picture_;
  mutable std::size_t marker_picture_key_ = 0;

  /// The light around the markers as last measured, with the places and fits that it was measured at.
  struct KeptLight {
    std::size_t picture_key;
    Eigen::MatrixXd positions;
    Eigen::VectorXd A, C;
    LightAroundMarkers light;
  };
  mutable std::shared_ptr<const KeptLight> kept_light_;
  /// A key of `image` and `sigma`.
  std::size_t picture_key() const;
  /// Each fitted marker's row in the kept light, -1 for a point without a fit; none unless the image, `sigma` and every
  /// fitted marker's place, amplitude and background are those that the light was measured at.
  std::optional<std::vector<Eigen::Index>> rows_in_kept_light() const;
  /// Keeps `light`, measured of markers at `positions` (n x 2) with the fits' amplitudes `A` and backgrounds `C`.
  void keep_light(const Eigen::MatrixXd& positions, const Eigen::VectorXd& A, const Eigen::VectorXd& C,
                  LightAroundMarkers light) const;
};

}  // namespace florvane
