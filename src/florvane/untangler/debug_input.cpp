// Point sets and meshes from plain text files, for trying the untangler on its own.

#include <cstdint>
#include <fstream>

#include "florvane/untangler/Grid.hpp"
#include "florvane/untangler/Mesh.hpp"
#include "florvane/untangler/progress.hpp"

namespace florvane::PointsUntangler {
namespace {

// A leading count limits `counted_triples` only; the other two run to the end of the numbers. In
// both triple layouts the z is read but not kept.
enum class Layout { pairs, triples, counted_triples };

/// Reads until the count is reached or the numbers end.
std::vector<Vert> read_vertices(std::istream& file, Layout layout) {
  // Without a leading count the limit is out of reach. If the count itself cannot be read, the
  // stream has failed and no vertex follows.
  std::size_t count = SIZE_MAX;
  if (layout == Layout::counted_triples) file >> count;
  std::vector<Vert> vertices;
  vec2 pos;
  double z = 0;
  // A vertex is stored only once all its numbers are read, so an incomplete last one is dropped.
  // Testing the count first leaves whatever follows the last announced vertex unread.
  while (vertices.size() < count && file >> pos.x >> pos.y && (layout == Layout::pairs || file >> z))
    vertices.push_back({.pos = pos});
  return vertices;
}

// On failure `vertices` keeps its old contents. A file that opens but holds no numbers still
// succeeds, with an empty result.
bool import_vertices(const std::string& path, Layout layout, std::vector<Vert>& vertices) {
  std::cout << "<-- Import XYZ from " << path << ": ";
  std::ifstream file(path);
  if (!file) {
    std::cout << "Cannot open \"" << path << "\"\n";
    return false;
  }
  vertices = read_vertices(file, layout);
  std::cout << (layout == Layout::counted_triples ? "Done (" : "done (") << vertices.size() << "v)\n";
  return true;
}

/// Reads until the numbers end or name no triangle of the vertices.
std::vector<Face> read_faces(std::istream& file, int vertex_count) {
  std::vector<Face> faces;
  // The triangle is appended in the loop's increment, which a `break` skips, so the first bad
  // triangle and everything after it are left out.
  for (Face face; file >> face.v[0] >> face.v[1] >> face.v[2]; faces.push_back(face)) {
    const auto [a, b, c] = face.v;
    // Indices count from 0: with 4 vertices, both 0 1 4 and 0 1 1 end the reading.
    if (std::min({a, b, c}) < 0 || std::max({a, b, c}) >= vertex_count || a == b || b == c || c == a) break;
  }
  return faces;
}

}  // namespace

// These three replace `V` alone; `F` and `E` stay as they were.
bool Mesh::importXYZ(const std::string& path) { return import_vertices(path, Layout::counted_triples, V); }
bool Mesh::importXYZv2(const std::string& path) { return import_vertices(path, Layout::pairs, V); }
bool Mesh::importXYZv3(const std::string& path) { return import_vertices(path, Layout::triples, V); }

bool Mesh::importFVFix(const std::string& vertex_path, const std::string& face_path, const std::string& fix_path) {
  std::cout << "<-- Import Fix from: " << vertex_path << ": ";
  std::ifstream vertex_file(vertex_path);
  std::ifstream face_file(face_path);
  std::ifstream fix_file(fix_path);
  V = read_vertices(vertex_file, Layout::triples);
  F = read_faces(face_file, static_cast<int>(V.size()));
  for (Face& face : F) {
    int value = 0;
    // Flags belong to triangles by their order. Once the numbers run out, the remaining triangles
    // are not fixed.
    face.fixed = fix_file >> value && value == 1;
  }
  // The edges have to be rebuilt from the new triangles before the fixed flags can pass on to
  // them.
  buildEdgesFromFaces();
  propagateFixedF2E();
  updateValencies();
  std::cout << "done (" << V.size() << "v/" << F.size() << "f)\n";
  return true;
}

bool Grid::importXYZ(const std::string& path) {
  std::vector<Vert> vertices;
  // Reading into a separate list first keeps the grid intact when the file cannot be opened.
  if (!import_vertices(path, Layout::counted_triples, vertices)) return false;
  clear();
  createVertices(static_cast<int>(vertices.size()));
  // This writes in place, so `createVertices` must already have given `pos` its size.
  std::ranges::transform(vertices, pos.begin(), &Vert::pos);
  progress(verbose, "Done reading ", pos.size(), " verts\n");
  return true;
}

}  // namespace florvane::PointsUntangler
