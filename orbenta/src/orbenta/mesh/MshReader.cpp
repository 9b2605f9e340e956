/*
 * Reads triangles and tetrahedra from a Gmsh text file and turns them into a mesh. `load` scans
 * the file section by section into node rows and element records, then keeps only the elements of
 * the highest dimension found. Bad input raises an error on the way, so a result exists only for a
 * file that was parsed to its end. `build_mesh` then checks that the result suits the mesh before
 * it builds and, if asked, curves it.
 */
#include "orbenta/mesh/MshReader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>

#include "orbenta/mesh/Mesh.hpp"
#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/text_files.hpp"

namespace orbenta::MshReader {
namespace {

// One slot per element number. A number that never turns up leaves `seen` false and `dimension` 0,
// and the later steps pass over it.
struct ElementRecord {
  bool seen = false;
  int type = 0;
  int dimension = 0;  ///< 0 for the types that are not read.
  std::vector<int> nodes;
};

/// The other types of the format, which are not read: in the dimension of the mesh, they are refused.
struct OtherType {
  int gmsh_type, dimension;
  const char* name;
};

constexpr std::array<OtherType, 25> other_types{{{15, 0, "point"},
                                                 {1, 1, "2-node line"},
                                                 {8, 1, "3-node line"},
                                                 {26, 1, "4-node line"},
                                                 {27, 1, "5-node line"},
                                                 {28, 1, "6-node line"},
                                                 {3, 2, "4-node quadrangle"},
                                                 {10, 2, "9-node quadrangle"},
                                                 {16, 2, "8-node quadrangle"},
                                                 {20, 2, "9-node triangle"},
                                                 {22, 2, "12-node triangle"},
                                                 {24, 2, "15-node incomplete triangle"},
                                                 {25, 2, "21-node triangle"},
                                                 {5, 3, "8-node hexahedron"},
                                                 {6, 3, "6-node prism"},
                                                 {7, 3, "5-node pyramid"},
                                                 {12, 3, "27-node hexahedron"},
                                                 {13, 3, "18-node prism"},
                                                 {14, 3, "14-node pyramid"},
                                                 {17, 3, "20-node hexahedron"},
                                                 {18, 3, "15-node prism"},
                                                 {19, 3, "13-node pyramid"},
                                                 {31, 3, "56-node tetrahedron"},
                                                 {92, 3, "64-node hexahedron"},
                                                 {93, 3, "125-node hexahedron"}}};

// Null means either a type listed in `simplices` or one that is in neither table. Callers tell
// these apart by the record's `dimension`, which is 0 unless the type was read.
const OtherType* other_type(int gmsh_type) {
  const auto found = std::ranges::find(other_types, gmsh_type, &OtherType::gmsh_type);
  return found == other_types.end() ? nullptr : &*found;
}

/// Elements of an unknown type, or of a known one that is not read, which would be lost: boundary lines of a planar
/// mesh, and the points, lines and faces of a volume one, are not.
void refuse_lost_elements(const std::vector<ElementRecord>& elements, int dimension) {
  // Sorted by type, so the message lists the types in ascending order.
  std::map<int, int> lost;
  for (const ElementRecord& element : elements) {
    if (!element.seen || element.dimension != 0) continue;
    const OtherType* type = other_type(element.type);
    // In a planar mesh a 4-node quadrangle (dimension 2) counts as lost, but a 2-node line
    // (dimension 1) does not. An unknown type counts in either mesh, since its dimension cannot be
    // told.
    if (!type || type->dimension >= dimension) ++lost[element.type];
  }
  if (lost.empty()) return;
  std::vector<std::string> counts;
  for (const auto& [gmsh_type, count] : lost) {
    const OtherType* type = other_type(gmsh_type);
    // Gives, for instance, "2 elements of type 3 (4-node quadrangle)" or "1 element of the unknown
    // type 99".
    counts.push_back(fmt::format("{} element{} of {}type {}{}", count, count == 1 ? "" : "s",
                                 type ? "" : "the unknown ", gmsh_type, type ? fmt::format(" ({})", type->name) : ""));
  }
  throw ParseError(
      fmt::format("the file holds {} among its {} elements, which cannot be read: only triangles and "
                  "tetrahedra can",
                  fmt::join(counts, ", "), dimension == 3 ? "volume" : "planar"));
}

/// Takes the lines of a section off `text`, up to its closing line.
TextScanner section_body(TextScanner& text) {
  // A copy that stays at the first line of the section while `text` moves on, so lengths can be
  // measured from it and errors carry the right line number.
  const TextScanner body = text;
  while (!text.at_end()) {
    // Measured before the next line is taken, so the closing line is left out of the body although
    // `text` ends up behind it.
    const std::size_t length = body.rest().size() - text.rest().size();
    if (text.line().word().starts_with("$End")) return TextScanner(body.rest().substr(0, length), body.line_number());
  }
  body.fail("the section is not closed");
}

void check_format(TextScanner header) {
  const double version = header.real();
  // Any 2.x passes, such as 2.2; 4.1 is refused.
  if (version < 2 || version >= 3) header.fail("only version 2 of the format can be read");
  if (header.integer() != 0) header.fail("only ASCII files can be read");
}

Eigen::MatrixXd read_nodes(TextScanner body) {
  const int count = body.count();
  // The entries are uninitialised here. Only the checks below, that no number is repeated or
  // missing, guarantee that each row gets written.
  Eigen::MatrixXd V(count, 3);
  std::vector<bool> seen(count, false);
  while (!body.at_end()) {
    TextScanner line = body.line();
    // The node number picks the row, so the lines may come in any order.
    const int row = line.integer(1, count) - 1;
    if (seen[row]) line.fail("a node number is repeated");
    seen[row] = true;
    V.row(row) = line.point();
  }
  if (std::find(seen.begin(), seen.end(), false) != seen.end()) body.fail("nodes are missing");
  return V;
}

// Expects the caller to have taken the element number off `line` already.
void read_element(TextScanner& line, ElementRecord& element) {
  if (element.seen) line.fail("an element number is repeated");
  element.seen = true;
  element.type = line.integer();
  const auto simplex = std::ranges::find(simplices, element.type, &Simplex::gmsh_type);
  // Leaves `dimension` at 0 and the rest of the line unread. Whether such an element matters is
  // decided only once the dimension of the whole mesh is known.
  if (simplex == simplices.end()) return;
  // The tags are read just to get past them to the nodes.
  for (int tags = line.count(); tags > 0; --tags) line.integer();
  element.dimension = simplex->dimension;
  element.nodes.resize(simplex->n_nodes);
  // Only the lower bound can be checked here: the node section may come later in the file.
  // `keep_highest_dimension` checks the upper one.
  for (int& node : element.nodes) node = line.integer(1) - 1;
  if (!line.at_end()) line.fail("the element has too many nodes");
}

std::vector<ElementRecord> read_elements(TextScanner body) {
  const int count = body.count();
  std::vector<ElementRecord> elements(count);
  while (!body.at_end()) {
    TextScanner line = body.line();
    read_element(line, elements[line.integer(1, count) - 1]);
  }
  return elements;
}

void keep_highest_dimension(std::vector<ElementRecord> elements, Contents& contents) {
  // Volume types that are not read count as well. A file of hexahedra and their boundary triangles
  // is thus refused as a volume mesh instead of passing for a planar one.
  const bool has_volume = std::ranges::any_of(elements, [](const ElementRecord& element) {
    const OtherType* type = other_type(element.type);
    return element.dimension == 3 || (type && type->dimension == 3);
  });
  const int dimension = has_volume ? 3 : 2;
  refuse_lost_elements(elements, dimension);
  for (ElementRecord& element : elements) {
    // Drops, for example, the surface triangles of a tetrahedral mesh.
    if (element.dimension != dimension) continue;
    // The list is never empty at this point, as each type that is read has at least three nodes.
    if (std::ranges::max(element.nodes) >= contents.V.rows()) throw ParseError("an element names a missing node");
    contents.element_nodes.push_back(std::move(element.nodes));
  }
  contents.F.resize(std::ssize(contents.element_nodes), dimension + 1);
  for (int e = 0; e < contents.F.rows(); ++e) {
    // Gmsh lists the corners first. A 6-node triangle gives its first three nodes to `F`, while
    // `element_nodes` keeps all six.
    for (int k = 0; k <= dimension; ++k) contents.F(e, k) = contents.element_nodes[e][k];
  }
}

Contents parse(TextScanner& text) {
  Contents contents{Eigen::MatrixXd(0, 3), {}, {}};
  std::vector<ElementRecord> elements;
  while (!text.at_end()) {
    TextScanner line = text.line();
    const std::string_view word = line.word();
    if (word.starts_with("$MeshFormat")) {
      // Takes the line after the heading. The closing line then comes round the loop and matches
      // no branch.
      check_format(text.line());
    } else if (word.starts_with("$Nodes")) {
      contents.V = read_nodes(section_body(text));
    } else if (word.starts_with("$Elements")) {
      elements = read_elements(section_body(text));
    } else if (word.starts_with('$') && !word.starts_with("$End")) {
      // Only the heading is reported; the lines of the section go by one at a time, as they match
      // nothing here.
      logger().debug("{}: [Warning] ignoring {}", line.line_number() - 1, word.substr(1));
    }
  }
  // Has to wait for the end of the file, when both nodes and elements are known in whichever order
  // they came.
  keep_highest_dimension(std::move(elements), contents);
  return contents;
}

}  // namespace

std::optional<Contents> load(const std::string& path) {
  std::optional<Contents> contents;
  // `contents` is assigned only after `parse` returns, so an error thrown inside leaves it empty.
  parse_text_file(path, [&](TextScanner& text) { contents = parse(text); });
  return contents;
}

bool build_mesh(Mesh& mesh, const std::string& path, const Contents& file, bool linear_geometry) {
  if (file.F.rows() == 0) {
    logger().error("{}: the file has neither triangles nor tetrahedra", path);
    return false;
  }
  // `F` has one column per corner: 4 for tetrahedra, 3 for triangles. This check comes before the
  // mesh is touched.
  if (file.F.cols() != (mesh.is_volume() ? 4 : 3)) {
    logger().error("{}: a {} mesh cannot be made of the {} of the file", path, mesh.is_volume() ? "volume" : "planar",
                   file.F.cols() == 4 ? "tetrahedra" : "triangles");
    return false;
  }
  if (!mesh.build_from_matrices(file.V, file.F)) return false;
  // Must follow the build, which leaves the sides straight. Entry e of `element_nodes` belongs to
  // row e of `F`, and so to element e.
  if (!linear_geometry) mesh.attach_higher_order_nodes(file.V, file.element_nodes);
  return true;
}

}  // namespace orbenta::MshReader
