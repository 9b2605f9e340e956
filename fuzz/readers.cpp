/*
 * Writes fuzz input to a scratch file, has the matching reader load it and then works with
 * whatever was accepted. Reader::feed is the way in: it picks the path by the reader's extension
 * and calls the exerciser that the table pairs with the name. An exerciser returns quietly on a
 * refusal that the interface announces. Broken expectations abort the process, and exceptions that
 * are not caught here escape to the caller, so both end a run visibly. Scenes go through the steps
 * of the pipeline on copies of the state, while meshes are walked before and after refinement.
 */
#include "readers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>
#include <stdexcept>

#include "florvane/State.hpp"
#include "florvane/image/read_image.hpp"
#include "orbenta/basis/MeshNodes.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/mesh3D/polyhedra.hpp"
#include "orbenta/mesh_factory/mesh_factory.hpp"
#include "orbenta/problem/expression/ExpressionValue.hpp"
#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/read_matrix.hpp"
#include "support/ScratchFolder.hpp"

namespace fuzz {
namespace {

// Aborts instead of throwing, so that no catch clause around a reader can swallow a broken
// promise.
void expect(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "Broken promise: %s\n", promise);
  std::abort();
}

void exercise_image(const std::string& path) {
  Eigen::MatrixXd image;
  std::string reason;
  if (!florvane::read_image(path, image, reason)) return expect(!reason.empty(), "a refusal has a reason");
  // A NaN fails both comparisons, so it breaks the promise as well.
  expect(image.size() > 0 && (image.array() >= 0 && image.array() <= 1).all(), "grey values lie between 0 and 1");
}

// Checks a round trip: what was read is written as JSON, read into fresh settings and written
// again. Comparing the two JSON values avoids comparing the settings field by field.
void exercise_settings(const std::string& path) {
  florvane::Settings settings, again;
  try {
    settings.load_settings(path);
  } catch (const std::runtime_error&) {
    return;
  }
  // Outside the try block, because settings that were accepted once must not be refused when they
  // come back.
  again.load_analysis_settings(settings.analysis_settings_json());
  again.load_detection_settings(settings.detection_settings_json());
  expect(again.analysis_settings_json() == settings.analysis_settings_json(), "settings survive being written");
}

/// A step of the pipeline may refuse what a scene holds, but must not trust it.
template <class Step>
void attempt(florvane::State state, Step step) {
  try {
    std::invoke(step, state);
  } catch (const std::runtime_error&) {
  } catch (const std::invalid_argument&) {
  }
}

void exercise_scene(const std::string& path) {
  florvane::State state;
  if (!state.load(path)) return expect(!state.last_error.empty(), "a refusal has a reason");
  // The saved scene is looked for under the path with another .json added, so the input file
  // itself is not what is loaded back.
  expect(state.save(path, true) && state.load(path + ".json"), "a scene that was loaded can be saved and loaded");
  attempt(state, &florvane::State::untangle);
  attempt(state, &florvane::State::detect_bad_regions);
  attempt(state, &florvane::State::final_relax);
  // Set on the shared state after the other attempts, so that only the copy for analyze_3d_mesh
  // sees it.
  state.image_from_pillars = true;
  attempt(state, &florvane::State::analyze_3d_mesh);
}

/// An image of a lattice under a cell's glow with two faint fibres across it, from tools/defects: a bright streak of it
/// has no faint one around it, which the judging of an earlier scene once took for granted.
const Eigen::MatrixXd& glow_and_fibres() {
  // Read once per process and then copied into each state, which spares every input the decoding
  // of the image.
  static const Eigen::MatrixXd image = [] {
    florvane::State state;
    expect(state.load_image(FUZZ_EARLIER_IMAGE), "the image of earlier scenes can be read");
    return state.image;
  }();
  return image;
}

/// A scene without verdicts, as an earlier version wrote it, is judged against its image as it is loaded.
void exercise_earlier_scene(const std::string& path) {
  florvane::State state;
  // The image has to be in place before the load, which judges the markers against it.
  state.image = glow_and_fibres();
  if (!state.load(path)) return expect(!state.last_error.empty(), "a refusal has a reason");
  expect(state.image.size() > 0, "the image stays");
  expect(std::ssize(state.mesh.verdicts) == state.mesh.detected.rows(), "every marker has a verdict");
  attempt(state, &florvane::State::require_places_within_errors);
  attempt(state, &florvane::State::untangle);
  attempt(state, &florvane::State::final_relax);
  state.image_from_pillars = true;
  attempt(state, &florvane::State::analyze_3d_mesh);
}

// Visits each corner of each face, checks that adjacency is symmetric and requests node numbers
// along the way. The numbers are not examined; the calls are made for the lookups they perform.
void walk(const orbenta::Mesh2D& mesh) {
  orbenta::MeshNodes nodes(mesh, true, 2, 1);
  for (int face = 0; face < mesh.n_faces(); ++face) {
    for (int corner = 0; corner < mesh.n_face_vertices(face); ++corner) {
      const auto index = mesh.get_index_from_face(face, corner);
      const auto across = mesh.switch_face(index);
      // A negative face means that nothing lies across the edge, so there is no way back to test.
      expect(across.face < 0 || mesh.switch_face(across) == index, "crossing an edge twice leads back");
      nodes.node_ids_from_edge(index, 2);
      if (!mesh.is_polytope(face)) nodes.node_ids_from_face(index, 1);
    }
  }
}

// The counterpart for volumes, which starts once from each face of each cell. Here switching the
// face has no border case: it has to lead back everywhere.
void walk(const orbenta::Mesh3D& mesh) {
  orbenta::MeshNodes nodes(mesh, true, 2, 1);
  for (int cell = 0; cell < mesh.n_cells(); ++cell) {
    // The ordered vertices are discarded; only the traversal that finds them is exercised.
    if (mesh.is_simplex(cell)) mesh.get_ordered_vertices_from_tet(cell);
    if (mesh.is_cube(cell)) mesh.get_ordered_vertices_from_hex(cell);
    for (int face = 0; face < std::ssize(mesh.storage().elements[cell].faces); ++face) {
      const auto index = mesh.get_index_from_element_face(cell, face, face);
      expect(mesh.switch_face(mesh.switch_face(index)) == index, "switching the face twice leads back");
      nodes.node_ids_from_edge(index, 2);
      if (!mesh.is_polytope(cell)) nodes.node_ids_from_face(index, 1);
    }
  }
  orbenta::extract_polyhedra(mesh, true);
}

// The casts select the overloads above. Without them the call would resolve to this function again
// and recurse without end.
void walk(const orbenta::Mesh& mesh) {
  if (mesh.is_volume()) return walk(static_cast<const orbenta::Mesh3D&>(mesh));
  walk(static_cast<const orbenta::Mesh2D&>(mesh));
}

void exercise_mesh(const std::string& path) {
  const auto mesh = orbenta::create_mesh(path);
  // A null mesh is the reader's refusal.
  if (!mesh) return;
  walk(*mesh);
  mesh->normalize();
  mesh->compute_boundary_ids(1e-3);
  try {
    std::vector<int> parents;
    // The second argument follows from the input, so that a failure can be repeated: a mesh of 5
    // vertices gets 0.5, one of 6 gets 0.
    mesh->refine(1, mesh->n_vertices() % 2 * 0.5, parents);
    mesh->triangulate_faces();
  } catch (const std::invalid_argument&) {
    expect(!mesh->is_volume(), "only polygons can be unfit for splitting");
  }
  // Runs after a refusal too, so a surface that could not be split must still be consistent.
  walk(*mesh);
}

void exercise_matrix(const std::string& path) {
  Eigen::MatrixXd reals;
  Eigen::MatrixXi integers;
  // The second half matters on failure only: a matrix that was filled in part breaks the promise.
  expect(orbenta::read_matrix(path, reals) || reals.size() == 0, "a refusal leaves the matrix empty");
  // Whatever reads as integers must also have been read as reals, with the same size and values.
  if (orbenta::read_matrix(path, integers)) expect(integers.cast<double>() == reals, "integers are numbers");
}

void exercise_expression(const std::string& path) {
  orbenta::ExpressionValue value;
  value.init(scratch::read_text(path));
  // At x = 0 the last argument is infinite. Nothing is caught here, so an exception from parsing
  // or evaluation escapes.
  for (const double x : {0.0, -0.5, 3e9, 1e300}) value(x, 2, 1 / x);
}

// Formats that share an exerciser differ in the extension, by which the program tells them apart.
// The length is fixed at 11: a further entry needs a larger number, and a number that is too large
// leaves empty entries without a function to call.
constexpr std::array<Reader, 11> readers{{{"png", ".png", exercise_image},
                                          {"tiff", ".tif", exercise_image},
                                          {"settings", ".json", exercise_settings},
                                          {"scene", ".json", exercise_scene},
                                          {"earlier", ".json", exercise_earlier_scene},
                                          {"msh", ".msh", exercise_mesh},
                                          {"hybrid", ".hybrid", exercise_mesh},
                                          {"obj", ".obj", exercise_mesh},
                                          {"medit", ".mesh", exercise_mesh},
                                          {"matrix", ".txt", exercise_matrix},
                                          {"expression", ".txt", exercise_expression}}};

}  // namespace

void Reader::feed(std::string_view input) const {
  // One folder serves the whole process, and inputs of one reader share one path. Calls must
  // therefore not overlap.
  static const scratch::ScratchFolder folder;
  orbenta::logger().set_level(spdlog::level::off);
  const std::string path = folder.write("input" + std::string(extension), std::string(input));
  exercise(path);
}

// The reference points into the static table and stays valid, so the fuzzer may keep its address.
const Reader& find_reader(std::string_view name) {
  const auto reader = std::ranges::find(readers, name, &Reader::name);
  if (reader == readers.end()) throw std::invalid_argument("There is no reader called " + std::string(name));
  return *reader;
}

}  // namespace fuzz
