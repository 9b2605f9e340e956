/*
 * Converts a volume storage to and from text. Reading takes the sections in file order and yields
 * points, faces, elements with flips, hex flags and kernel points, but no neighbour lists. Writing
 * does need the faces' neighbour lists, since they tell which faces the selected elements use; it
 * renumbers those faces and leaves the vertex ids as they are.
 */
#include "orbenta/mesh3D/hybrid_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "orbenta/mesh/mesh_utils.hpp"
#include "orbenta/mesh3D/connectivity.hpp"
#include "orbenta/mesh3D/orientation.hpp"
#include "orbenta/utils/text_files.hpp"

namespace orbenta {
namespace {

Eigen::Vector3d read_point(TextScanner& text) {
  Eigen::Vector3d point = text.point();
  if (!is_in_range(point)) text.fail("a coordinate is too large");
  return point;
}

/// A count of at least `min_size`, then as many ids below `n_ids`.
IdList read_ids(TextScanner& text, int min_size, std::size_t n_ids) {
  IdList ids(text.integer(min_size, text.capacity()));
  for (int& id : ids) id = text.integer(0, static_cast<int>(n_ids) - 1);
  return ids;
}

void read_element(TextScanner& text, std::size_t n_faces, Element& element) {
  element.faces = read_ids(text, 4, n_faces);
  const int n_flips = static_cast<int>(element.faces.size());
  text.integer(n_flips, n_flips);  // One flip for each face.
  for (std::size_t local = 0; local < element.faces.size(); ++local) element.face_flips.push_back(text.integer() != 0);
}

/// Whether `point` is strictly on the inner side of every face.
bool sees_all_faces(const Mesh3DStorage& storage, const Element& element, const Eigen::Vector3d& point) {
  // A volume of zero clears both flags, so a point level with a flat face does not pass.
  bool all_positive = true;
  bool all_negative = true;
  for (std::size_t local = 0; local < element.faces.size(); ++local) {
    const double volume = MeshProcessing3D::pyramid_volume(storage, storage.faces[element.faces[local]], point);
    const double outward_volume = element.face_flips[local] ? volume : -volume;
    all_positive = all_positive && outward_volume > 0;
    all_negative = all_negative && outward_volume < 0;
  }
  // A polyhedron that was loaded inside out has all its flips the wrong way round.
  return all_positive || all_negative;
}

void read_kernels(TextScanner& text, Mesh3DStorage& storage) {
  std::string_view word = text.word();
  while (!word.empty() && word != "KERNEL") word = text.word();
  const bool has_section = !word.empty();
  if (has_section) text.integer();
  for (Element& element : storage.elements) {
    element.kernel = storage.barycenter(MeshProcessing3D::vertices_of_faces(storage, element));
    if (!has_section) continue;
    // The stored point is read even where it is not used, or the next element would get the wrong
    // one. It wins only if it sees all faces and the barycenter does not; if neither does, the
    // barycenter stays.
    const Eigen::Vector3d stored = read_point(text);
    if (!sees_all_faces(storage, element, element.kernel) && sees_all_faces(storage, element, stored)) {
      element.kernel = stored;
    }
  }
}

/// Refuses a face of three elements before any work is spent on each of them.
void check_face_sharing(const Mesh3DStorage& storage) {
  // Neighbour lists do not exist yet, so uses are counted from the elements. A face that one
  // element lists twice counts twice.
  std::vector<int> n_uses(storage.faces.size(), 0);
  for (const Element& element : storage.elements) {
    for (const int f : element.faces) {
      if (++n_uses[f] > 2) throw ParseError(fmt::format("face {} belongs to more than two elements", f));
    }
  }
}

Mesh3DStorage parse(TextScanner& text) {
  Mesh3DStorage storage;
  storage.type = MeshType::General;
  storage.points.resize(3, text.count());
  const int n_faces = text.count();
  // The header holds three times the number of elements, so 36 stands for 12.
  const int n_elements = text.count() / 3;
  // Each column is a view, so assigning to the loop variable writes into the matrix.
  for (auto point : storage.points.colwise()) point = read_point(text);
  for (int f = 0; f < n_faces; ++f) storage.faces.emplace_back().vertices = read_ids(text, 3, storage.points.cols());
  for (int h = 0; h < n_elements; ++h) read_element(text, n_faces, storage.elements.emplace_back());
  for (Element& element : storage.elements) element.hex = text.integer() != 0;
  check_face_sharing(storage);
  read_kernels(text, storage);
  return storage;
}

// The g format keeps six significant digits: 1234567 is written as 1.23457e+06.
void append_point(const Eigen::Vector3d& p, std::string& text) {
  fmt::format_to(std::back_inserter(text), "{:g} {:g} {:g}\n", p.x(), p.y(), p.z());
}

void append_list(const IdList& list, std::string& text) {
  fmt::format_to(std::back_inserter(text), "{} {} \n", list.size(), fmt::join(list, " "));
}

}  // namespace

std::optional<Mesh3DStorage> read_hybrid(const std::string& path) {
  std::optional<Mesh3DStorage> storage;
  // The assignment runs only after parse has returned, so an exception in it leaves the result
  // empty.
  parse_text_file(path, [&](TextScanner& text) { storage = parse(text); });
  return storage;
}

bool write_hybrid(const Mesh3DStorage& storage, const std::vector<bool>& selected, const std::string& path) {
  std::string faces;
  std::vector<int> new_face_id(storage.faces.size(), -1);
  int n_faces = 0;
  for (std::size_t f = 0; f < storage.faces.size(); ++f) {
    // Kept faces are numbered without gaps in their old order: if only faces 1 and 3 of four are
    // kept, they become 0 and 1, and the others hold -1. With up-to-date neighbour lists a
    // selected element never meets a -1, as it is a neighbour of its own faces.
    if (std::ranges::none_of(storage.faces[f].neighbor_elements, [&](int h) { return selected[h]; })) continue;
    new_face_id[f] = n_faces++;
    append_list(storage.faces[f].vertices, faces);
  }

  std::string elements, flags, kernels;
  int n_elements = 0;
  for (std::size_t h = 0; h < storage.elements.size(); ++h) {
    if (!selected[h]) continue;
    const Element& element = storage.elements[h];
    IdList renumbered = element.faces;
    for (int& f : renumbered) f = new_face_id[f];
    append_list(renumbered, elements);
    append_list(IdList(element.face_flips.begin(), element.face_flips.end()), elements);
    flags += element.hex ? "1\n" : "0\n";
    append_point(element.kernel, kernels);
    ++n_elements;
  }

  // The header needs the final counts, so the other sections were gathered in strings first.
  std::string text = fmt::format("{} {} {}\n", storage.points.cols(), n_faces, 3 * n_elements);
  for (const auto& point : storage.points.colwise()) append_point(point, text);
  text += faces + elements + flags + fmt::format("KERNEL {}\n", n_elements) + kernels;
  return write_text_file(path, text);
}

}  // namespace orbenta
