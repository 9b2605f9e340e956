/*
 * Converts between an IndexedMesh and the text of OBJ and Medit files. Each parser walks a
 * TextScanner once from front to back and checks corner numbers against the vertices read so far,
 * so vertices must come before the elements that use them. Writing builds the whole text in memory
 * first, so a mesh that the format cannot hold is refused before the file is touched. One table of
 * Medit sections drives both directions.
 */
#include "orbenta/mesh/mesh_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "orbenta/utils/Logger.hpp"
#include "orbenta/utils/text_files.hpp"

namespace orbenta {
namespace {

using geometry::CellType;
using geometry::IndexedMesh;

/// The vertices of an `f` line. Each is written "v", "v/t", "v//n" or "v/t/n"; a negative one counts back from the
/// last.
std::vector<int> read_obj_polygon(TextScanner& line, int n_vertices) {
  std::vector<int> polygon;
  for (auto word = line.word(); !word.empty() && word.front() != '#'; word = line.word()) {
    // Only the part before the first slash names the vertex, so "7/2/5" gives 7. A word without a
    // slash is taken whole.
    const int index = TextScanner(word.substr(0, word.find('/')), line.line_number()).integer(-n_vertices, n_vertices);
    // Zero lies inside the range accepted above, so it needs a check of its own.
    if (index == 0) line.fail("vertices count from 1");
    // With 10 vertices read, "3" becomes 2 and "-1" becomes 9, the last vertex.
    polygon.push_back(index > 0 ? index - 1 : n_vertices + index);
  }
  if (polygon.size() < 3) line.fail("a face needs three corners");
  return polygon;
}

IndexedMesh parse_obj(TextScanner& text) {
  IndexedMesh mesh;
  while (!text.at_end()) {
    TextScanner line = text.line();
    const std::string_view keyword = line.word();
    if (keyword == "v") {
      // The third coordinate is optional, so it is read only if the line goes on. Values after it
      // are left behind with the line.
      Eigen::Vector3d position = line.point(2);
      if (!line.at_end()) position.z() = line.real();
      mesh.add_vertex(position);
    } else if (keyword == "f") {
      // Passes the count at this line, not the final one, because negative numbers count back from
      // the vertices read so far.
      mesh.add_facet(read_obj_polygon(line, mesh.n_vertices()));
    }
  }
  return mesh;
}

// One kind of element: the keyword that opens its list, the corners in each record, and the cell
// type that decides between add_cell and add_facet.
struct MeditSection {
  std::string_view keyword;
  int n_corners;
  std::optional<CellType> cell_type;  ///< Nothing for facets.
};

constexpr std::array<MeditSection, 6> medit_sections{{{"Triangles", 3, {}},
                                                      {"Quadrilaterals", 4, {}},
                                                      {"Tetrahedra", 4, CellType::tetrahedron},
                                                      {"Hexahedra", 8, CellType::hexahedron},
                                                      {"Prisms", 6, CellType::prism},
                                                      {"Pyramids", 5, CellType::pyramid}}};

/// Every Medit record ends in a label, which we have no use for.
void skip_label(TextScanner& text) { text.real(); }

void read_medit_elements(TextScanner& text, const MeditSection& section, IndexedMesh& mesh) {
  std::vector<int> corners(section.n_corners);
  for (int count = text.count(); count > 0; --count) {
    // Corners count from 1 in the file and from 0 in the mesh. The upper bound is the number of
    // vertices so far, so the Vertices section has to come first.
    for (int& corner : corners) corner = text.integer(1, mesh.n_vertices()) - 1;
    skip_label(text);
    if (section.cell_type) {
      mesh.add_cell(*section.cell_type, corners);
    } else {
      mesh.add_facet(corners);
    }
  }
}

IndexedMesh parse_medit(TextScanner& text) {
  IndexedMesh mesh;
  int dimension = 3;
  // The words of other sections match no keyword, so they pass by.
  for (auto word = text.word(); !word.empty() && word != "End"; word = text.word()) {
    const auto section = std::ranges::find(medit_sections, word, &MeditSection::keyword);
    if (word.front() == '#') {
      text.skip_line();
    } else if (word == "Dimension") {
      // Sets how many coordinates each later vertex record has. If the file does not give it, 3
      // applies.
      dimension = text.integer(2, 3);
    } else if (word == "Vertices") {
      for (int count = text.count(); count > 0; --count) {
        mesh.add_vertex(text.point(dimension));
        skip_label(text);
      }
    } else if (section != medit_sections.end()) {
      read_medit_elements(text, *section, mesh);
    }
  }
  return mesh;
}

/// One line per vertex or facet, between a prefix and a suffix. Both formats count vertices from 1.
std::string vertex_lines(const IndexedMesh& mesh, std::string_view prefix, std::string_view suffix) {
  std::string text;
  for (int v = 0; v < mesh.n_vertices(); ++v) {
    const Eigen::Vector3d& p = mesh.vertex(v);
    // A bare `{}` prints the shortest digits that read back as the same double, so no precision is
    // lost.
    fmt::format_to(std::back_inserter(text), "{}{} {} {}{}\n", prefix, p.x(), p.y(), p.z(), suffix);
  }
  return text;
}

std::string facet_line(const IndexedMesh& mesh, int facet, std::string_view prefix, std::string_view suffix) {
  std::vector<int> numbers;
  for (const int v : mesh.facet(facet)) numbers.push_back(v + 1);
  return fmt::format("{}{}{}\n", prefix, fmt::join(numbers, " "), suffix);
}

std::string obj_text(const IndexedMesh& mesh) {
  std::string text = vertex_lines(mesh, "v ", "");
  for (int f = 0; f < mesh.n_facets(); ++f) text += facet_line(mesh, f, "f ", "");
  return text;
}

// Writes facets only, and returns nothing if one of them has neither three nor four corners.
std::optional<std::string> medit_text(const IndexedMesh& mesh) {
  std::string text = fmt::format("MeshVersionFormatted 2\nDimension 3\nVertices\n{}\n", mesh.n_vertices());
  text += vertex_lines(mesh, "", " 0");
  int n_written = 0;
  for (const MeditSection& section : medit_sections) {
    if (section.cell_type) continue;
    std::string lines;
    int count = 0;
    // Medit lists elements by kind, with their number in front, so each section makes its own pass
    // and collects its lines before the count is known. This can change the order: triangle, quad,
    // triangle comes out as two triangles, then the quad.
    for (int f = 0; f < mesh.n_facets(); ++f) {
      if (mesh.facet_size(f) != section.n_corners) continue;
      lines += facet_line(mesh, f, "", " 0");
      ++count;
    }
    if (count > 0) text += fmt::format("{}\n{}\n{}", section.keyword, count, lines);
    n_written += count;
  }
  // A pentagon matches no section, so the total falls short of the number of facets.
  if (n_written < mesh.n_facets()) return std::nullopt;
  return text + "End\n";
}

}  // namespace

std::optional<IndexedMesh> load_indexed_mesh(const std::string& path) {
  std::optional<IndexedMesh> mesh;
  if (has_extension(path, ".obj")) {
    // The assignment runs only once the parser has returned, so an exception halfway leaves `mesh`
    // empty instead of partly filled.
    parse_text_file(path, [&](TextScanner& text) { mesh = parse_obj(text); });
  } else if (has_extension(path, ".mesh")) {
    parse_text_file(path, [&](TextScanner& text) { mesh = parse_medit(text); });
  } else {
    logger().error("{}: unsupported mesh format", path);
  }
  return mesh;
}

bool save_facets(const IndexedMesh& mesh, const std::string& path) {
  std::optional<std::string> text;
  if (has_extension(path, ".obj")) text = obj_text(mesh);
  if (has_extension(path, ".mesh")) text = medit_text(mesh);
  // `text` is unset for an unknown extension or a refused mesh, and then nothing is written.
  return text && write_text_file(path, *text);
}

}  // namespace orbenta
