// Pictures of the untangler's mesh and grid, as PLY and OBJ files and as text.

#include <fmt/core.h>

#include <fstream>

#include "florvane/untangler/Grid.hpp"
#include "florvane/untangler/Mesh.hpp"
#include "florvane/untangler/progress.hpp"

namespace florvane::PointsUntangler {
namespace {

using Colour = std::array<int, 3>;
constexpr Colour white{255, 255, 255};

// The common form to which meshes, edge sets and grids are reduced before either writer sees them.
// Faces hold indices into `points`, counted from 0.
struct Drawing {
  struct Point {
    vec2 pos;
    Colour colour = white;
    double z = 0;
  };
  std::vector<Point> points;
  std::vector<std::array<int, 3>> faces;
};

bool write_ply(const Drawing& drawing, const std::string& path) {
  std::ofstream file(path + ".ply");
  file << "ply\nformat ascii 1.0\nelement vertex " << drawing.points.size() << '\n';
  for (const char* axis : {"x", "y", "z"}) file << "property float " << axis << '\n';
  for (const char* channel : {"red", "green", "blue", "alpha"}) file << "property uchar " << channel << '\n';
  file << "element face " << drawing.faces.size() << "\nproperty list uchar int vertex_indices\nend_header\n";
  // The order of the values must match the properties declared in the header above. Alpha is the
  // constant 255.
  for (const auto& [pos, rgb, z] : drawing.points)
    file << pos.x << ' ' << pos.y << ' ' << z << ' ' << rgb[0] << ' ' << rgb[1] << ' ' << rgb[2] << "  255\n";
  for (const auto& [a, b, c] : drawing.faces) file << "3 " << a << ' ' << b << ' ' << c << '\n';
  // Flushing first brings out write errors that would otherwise wait in the buffer. A file that
  // never opened fails here too, so there is no separate check.
  return file.flush().good();
}

// Colours and heights are dropped: every point is written with z = 0.
bool write_obj(const Drawing& drawing, const std::string& path) {
  std::ofstream file(path);
  for (const auto& point : drawing.points) file << "v " << point.pos.x << ' ' << point.pos.y << " 0\n";
  // OBJ counts vertices from 1, while `Drawing` and PLY count from 0.
  for (const auto& [a, b, c] : drawing.faces) file << "f " << a + 1 << ' ' << b + 1 << ' ' << c + 1 << '\n';
  return file.flush().good();
}

// Shares outside [0, 1] are clamped, so callers may pass them. Fractions are cut off: 0.5 gives
// 127.
int channel(double share) { return static_cast<int>(std::clamp(share, 0.0, 1.0) * 255); }

Colour valence_colour(int valence) {
  constexpr std::array<Colour, 5> four_to_eight{
      {{255, 63, 63}, {255, 127, 127}, white, {127, 127, 255}, {63, 63, 255}}};
  // Too few neighbours give red, too many blue, and 6 is white. Valences beyond the table take its
  // end colours: 9 is clamped to 8, index 4, the strongest blue.
  return four_to_eight[std::clamp(valence, 4, 8) - 4];
}

/// Red through green to blue as the fill goes on, from a white seed; black where it never came.
Colour reach_colour(const Vert& vertex) {
  // Doubling puts the middle of the fill at 1 and its end at about 2. The mark for "never
  // reached", 2, becomes exactly 4, which the comparison below relies on.
  const double stage = 2.0 * vertex.reach;
  // Conflicting placements dim green and blue but not red, so a disputed seed turns from white to
  // red.
  const double calm = 1 - vertex.disputed;
  if (stage == 0) return {255, channel(calm), channel(calm)};
  if (stage == 4) return {0, 0, 0};
  // With nothing disputed, a reach of 0.25 gives stage 0.5 and {127, 127, 0}, a reach of 0.5 pure
  // green, and a reach of 1 pure blue.
  return {channel(1 - stage), channel(std::max(1 - std::abs(stage - 1), 0.0) * calm),
          channel(std::clamp(stage - 1, 0.0, 1.0) * calm)};
}

Drawing::Point draw(const Vert& vertex, ColMode mode) {
  switch (mode) {
    case ColMode::valence:
      return {vertex.pos, valence_colour(vertex.valence)};
    case ColMode::reach:
      // The height turns the fill into a relief: the seed lies at 0, the end near -200, and
      // vertices never reached at -400.
      return {vertex.pos, reach_colour(vertex), -200.0 * vertex.reach};
    case ColMode::disputed:
      // The share is doubled, so full red is reached at 0.5 already; 0.25 gives {255, 127, 127}.
      return {vertex.pos, {255, channel(1 - 2 * vertex.disputed), channel(1 - 2 * vertex.disputed)}};
    default:
      return {vertex.pos};
  }
}

Drawing draw(const Mesh& mesh, ColMode mode) {
  Drawing drawing;
  // Vertices that do not count are drawn as well, since the faces refer to points by their index
  // in `V`.
  for (const Vert& vertex : mesh.V) drawing.points.push_back(draw(vertex, mode));
  for (const Face& face : mesh.F)
    if (!face.dontcare) drawing.faces.push_back(face.v);
  return drawing;
}

// Points keep the order of `pos`, which lets the exporters below recolour them by vertex index.
Drawing draw(const Grid& grid) {
  Drawing drawing{.points = {}, .faces = grid.triangles()};
  for (const vec2 pos : grid.pos) drawing.points.push_back({pos});
  return drawing;
}

/// A small pyramid with its base around `centre` and its tip at `vertex`.
void add_marker(Drawing& drawing, int vertex, vec2 centre, double radius, Colour colour) {
  // Only the four base points are new. They go at the end, so existing indices stay valid, and the
  // tip shares the point already drawn for `vertex`.
  const int first = static_cast<int>(drawing.points.size());
  for (const vec2 direction : {vec2{0, -1}, vec2{1, 0}, vec2{0, 1}, vec2{-1, 0}})
    drawing.points.push_back({centre + radius * direction, colour, 0.2});
  // The remainder closes the ring: the last side joins the fourth base point to the first.
  for (int k = 0; k < 4; ++k) drawing.faces.push_back({first + k, first + (k + 1) % 4, vertex});
}

/// Stripes along the three lattice directions, which break where the lattice is wrong.
Colour tartanColor(int slot, int width) {
  const int x = slot % width;
  const int y = slot / width;
  // Along the third lattice direction x and y change together, so x - y is constant there. The
  // dyes add up to 170 per channel, so where all three stripes cross the colour is {85, 85, 85}
  // and never drops below 0.
  const std::array<std::pair<int, Colour>, 3> stripes{{{x, {10, 80, 80}}, {y, {80, 20, 80}}, {x - y, {80, 70, 10}}}};
  Colour colour = white;
  for (const auto& [coordinate, dye] : stripes)
    if ((coordinate & 2) == 0)
      for (int c = 0; c < 3; ++c) colour[c] -= dye[c];
  return colour;
}

}  // namespace

bool Mesh::exportPLY(const std::string& path, ColMode mode) const {
  std::cout << "--> Exporting: " << path << ".ply: ";
  const bool written = write_ply(draw(*this, mode), path);
  progress(written, "...done (", V.size(), "/v", F.size(), "/f)\n");
  return written;
}

bool Mesh::exportEdgesPLY(const std::string& path) const {
  std::cout << "--> Exporting (Edges): " << path << ".ply";
  Drawing drawing;
  for (const Edge& edge : E) {
    const int first = static_cast<int>(drawing.points.size());
    // An edge becomes a triangle with two coinciding corners, since the file holds only points and
    // faces. Each edge has its own three points, so that neighbours can differ in colour.
    for (const int end : {edge.v[0], edge.v[0], edge.v[1]})
      drawing.points.push_back({V[end].pos, edge.fixed ? white : Colour{0, 200, 0}});
    drawing.faces.push_back({first, first + 1, first + 2});
  }
  const bool written = write_ply(drawing, path);
  progress(written, "... done\n");
  return written;
}

bool Mesh::exportOBJ(const std::string& path) const {
  std::cout << "--> Exporting: " << path << '\n';
  const bool written = write_obj(draw(*this, ColMode::white), path);
  progress(written, "Done writing OBJ (", V.size(), "v/", F.size(), "f)\n");
  return written;
}

bool Grid::exportPLY(const std::string& path) const {
  progress(verbose, "--> Exporting GRID: ", path, ".ply\n");
  Drawing drawing = draw(*this);
  for (int vertex = 0; vertex < std::ssize(pos); ++vertex) {
    if (slotOf[vertex] != none) {
      // Made-up vertices get the stronger green, real ones the pale one.
      drawing.points[vertex].colour = madeUp[vertex] ? Colour{51, 200, 51} : Colour{205, 255, 205};
      continue;
    }
    // The vertex that now holds the slot where this one was first placed, if there is one.
    const int rival = vertexAt(firstSlot[vertex]);
    // The point moves to the rival while the marker's base stays around the vertex's own position,
    // so the pyramid leans from the leftover vertex to the one that holds its slot.
    drawing.points[vertex] = {pos[rival != none ? rival : vertex], {205, 127, 102}};
    add_marker(drawing, vertex, pos[vertex], spacing / 5, {255, 117, 117});
  }
  return write_ply(drawing, path);
}

bool Grid::exportPLYtartan(const std::string& path) const {
  progress(verbose, "--> Exporting GRID: ", path, ".ply\n");
  Drawing drawing = draw(*this);
  for (int vertex = 0; vertex < std::ssize(pos); ++vertex) {
    const bool placed = slotOf[vertex] != none;
    drawing.points[vertex].colour = placed ? tartanColor(slotOf[vertex], W) : Colour{0, 0, 0};
    // Unlike in `exportPLY`, the tip stays at the vertex's own position. Vertices that never had a
    // slot are black but get no marker.
    if (!placed && firstSlot[vertex] != none) add_marker(drawing, vertex, pos[vertex], spacing / 3, {255, 127, 127});
  }
  return write_ply(drawing, path);
}

bool Grid::exportOBJ(const std::string& path) const {
  progress(verbose, "--> Exporting GRID: ", path, "\n");
  Drawing drawing = draw(*this);
  // Rotating the corners keeps the orientation: {a, b, c} becomes {c, a, b}.
  for (auto& face : drawing.faces) face = {face[2], face[0], face[1]};
  const bool written = write_obj(drawing, path);
  progress(verbose && written, "Done writing OBJ (", pos.size(), " verts, ", drawing.faces.size(), " faces)\n");
  return written;
}

void Grid::printf() const {
  for (int y = 0; y < H; ++y) {
    // Each slot prints four characters, so two spaces per row shift it by half a slot and show the
    // lattice's slant. With H = 3 the rows are indented by 4, 2 and 0.
    std::cout << std::string(2 * static_cast<std::size_t>(H - 1 - y), ' ');
    for (int slot = y * W; slot < (y + 1) * W; ++slot)
      std::cout << (isEmpty(slot) ? "*** " : fmt::format("{:03} ", vertAt[slot]));
    std::cout << '\n';
  }
  std::cout << "Eng = " << energyTotal() << '\n';
}

// Prints a vertex's position next to `baryAround` its slot for comparison; it checks nothing
// itself and is silent for an empty slot.
void Grid::sanityCheck(int x, int y) const {
  const int slot = x + y * W;
  if (isEmpty(slot)) return;
  const vec2 own = pos[vertAt[slot]];
  const vec2 mean = baryAround(slot);
  progress(verbose, "At [", x, ",", y, "]: vert ", vertAt[slot], " (", own.x, ",", own.y, ")\n");
  progress(verbose, "Baricenter around it: (", mean.x, ",", mean.y, ")\n");
}

}  // namespace florvane::PointsUntangler
