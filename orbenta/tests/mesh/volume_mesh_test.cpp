/*
 * Checks volume meshes through their whole life: loading and orienting cells, navigating between
 * them, numbering nodes, refining, sweeping, measuring and saving. Small grids, single cells and
 * closed surfaces go through volume, which throws on a refused load, and often through refined,
 * which returns a changed copy. The results are then compared with counts and volumes known in
 * advance. The helpers work on the stored faces, flips and kernel points, so a wrong orientation
 * shows up as a wrong volume or a negative Jacobian. A closed surface without cells is loaded as a
 * polyhedron, which is how the polyhedral cases are made.
 */
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "geometry/tetrahedralize.hpp"
#include "orbenta/basis/MeshNodes.hpp"
#include "orbenta/mesh/surface_utils.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/mesh3D/connectivity.hpp"
#include "orbenta/mesh3D/orientation.hpp"
#include "orbenta/mesh3D/polyhedra.hpp"
#include "orbenta/mesh3D/quality.hpp"
#include "orbenta/mesh3D/refinement.hpp"
#include "orbenta/mesh3D/sweeping.hpp"
#include "orbenta/mesh_factory/mesh_factory.hpp"
#include "orbenta/quadrature/BoundarySampler.hpp"
#include "support/ScratchFolder.hpp"
#include "support/grids.hpp"
#include "support/logs.hpp"

namespace orbenta::test {
namespace {

using namespace MeshProcessing3D;
using geometry::CellType;
using geometry::IndexedMesh;
using testing::ElementsAre;
using testing::HasSubstr;
using Histogram = std::map<int, int>;

Mesh3D volume(const IndexedMesh& source) {
  Mesh3D mesh;
  if (!mesh.load(source)) throw std::runtime_error("refused");
  return mesh;
}

Mesh3D refined(Mesh3D mesh, int n) {
  std::vector<int> parents;
  mesh.refine(n, 0, parents);
  return mesh;
}

const Eigen::MatrixXd unit_corners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
IndexedMesh tetrahedron() {
  return IndexedMesh::from_cells(unit_corners, CellType::tetrahedron, Eigen::MatrixXi{{0, 1, 2, 3}});
}
// Same shape as the tetrahedron above, but given as four outward-wound facets with no cell, so
// that it loads as a polyhedron instead of a simplex.
IndexedMesh tetrahedron_surface() {
  return IndexedMesh::from_facets(unit_corners, Eigen::MatrixXi{{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}});
}

/// A grid of hexahedra without some of its cells.
IndexedMesh block_without(int n, const std::set<int>& missing) {
  const IndexedMesh full = grid(Shape::Hexahedron, n);
  // The vertices of the full grid are all kept, even those that no remaining cell uses, so cell
  // indices need no remapping, but n_vertices counts the loose ones too.
  IndexedMesh block = IndexedMesh::from_facets(full.vertex_matrix(), Eigen::MatrixXi(0, 3));
  for (int c = 0; c < full.n_cells(); ++c) {
    if (!missing.contains(c)) block.add_cell(CellType::hexahedron, full.cell(c));
  }
  return block;
}

std::array<int, 4> counts(const Mesh& mesh) {
  return {mesh.n_vertices(), mesh.n_edges(), mesh.n_faces(), mesh.n_cells()};
}

template <class Values>
Histogram histogram(const Values& values) {
  Histogram counts;
  for (const auto value : values) ++counts[static_cast<int>(value)];
  return counts;
}

/// By the flips alone, so a wrong one shows.
double cell_volume(const Mesh3DStorage& storage, const Element& element) {
  double sum = 0;
  for (std::size_t k = 0; k < element.faces.size(); ++k) {
    // The cell is split into pyramids from its kernel point to its faces. A set flip adds the
    // signed volume and a cleared one subtracts it, so the sum is right only if the flips agree
    // with how the faces are wound.
    const double pyramid = pyramid_volume(storage, storage.faces[element.faces[k]], element.kernel);
    sum += element.face_flips[k] ? pyramid : -pyramid;
  }
  return sum;
}

double total_volume(const Mesh3DStorage& storage) {
  double sum = 0;
  for (const Element& element : storage.elements) sum += cell_volume(storage, element);
  return sum;
}

double worst_jacobian(const Mesh3D& mesh) {
  // Starting from 1 caps the result there. Cells that are neither simplex nor cube are skipped, so
  // a mesh of polyhedra alone would report 1.
  double worst = 1;
  const auto& points = mesh.storage().points;
  for (int c = 0; c < mesh.n_cells(); ++c) {
    if (mesh.is_simplex(c)) {
      const auto [p, q, r, s] = mesh.get_ordered_vertices_from_tet(c);
      worst = std::min(worst, a_jacobian(points.col(p), points.col(q), points.col(r), points.col(s)));
    } else if (mesh.is_cube(c)) {
      const auto corners = mesh.get_ordered_vertices_from_hex(c);
      worst = std::min(worst, hexahedra_quality(points, {IdList(corners.begin(), corners.end())}).min_jacobian);
    }
  }
  return worst;
}

void expect_switches_are_involutions(const Mesh3D& mesh) {
  for (int c = 0; c < mesh.n_cells(); ++c) {
    for (int local = 0; local < std::ssize(mesh.storage().elements[c].faces); ++local) {
      for (int corner = 0; corner < 4; ++corner) {
        const auto index = mesh.get_index_from_element_face(c, local, corner);
        const auto [a, b] = mesh.edge_vertices(index.edge);
        // The two ends of the edge sum to a + b, so this holds only if switch_vertex lands on the
        // other end. The lookups below use a + b - index.vertex for the same purpose.
        ASSERT_EQ(index.vertex + mesh.switch_vertex(index).vertex, a + b);
        for (const auto move : {&Mesh3D::switch_vertex, &Mesh3D::switch_edge, &Mesh3D::switch_face}) {
          // A switch that did nothing would also be its own inverse, so each one must first be
          // seen to move.
          ASSERT_NE((mesh.*move)(index), index);
          ASSERT_EQ((mesh.*move)((mesh.*move)(index)), index);
        }
        const auto across = mesh.switch_element(index);
        ASSERT_EQ(across.element < 0, mesh.is_boundary_face(index.face));
        ASSERT_TRUE(across.element < 0 || mesh.switch_element(across) == index);
        if (!mesh.is_simplex(c)) continue;
        // Moving to the other edge of the same face and then to its far end gives the triangle's
        // third vertex, which together with the edge identifies the face.
        const int third = mesh.switch_vertex(mesh.switch_edge(index)).vertex;
        ASSERT_EQ(mesh.get_index_from_element_tri(c, index.vertex, a + b - index.vertex, third), index);
        ASSERT_EQ(mesh.get_index_from_element_edge(c, index.vertex, a + b - index.vertex).edge, index.edge);
      }
    }
  }
}

/// Asks for all nodes of a Lagrange space and checks that each lies where its requester expects.
MeshNodes number_nodes(const Mesh3D& mesh, int order, double tolerance) {
  const int n = order - 1;
  // The limits per edge, face and cell are those of a hexahedron, n, n squared and n cubed.
  // Simplices need fewer and fit within them.
  MeshNodes nodes(mesh, false, n, n * n, n * n * n);
  for (int c = 0; c < mesh.n_cells(); ++c) {
    // The nodes inside a triangle form a smaller triangle, one shorter per side than the edge's
    // row, and those inside a tetrahedron one shorter again. At order 4, n is 3: 3 nodes on an
    // edge, 3 in a triangle and 1 in a tetrahedron. At order 2 a tetrahedron asks with 0 and -1
    // and must get none.
    const int per_face = mesh.is_simplex(c) ? n - 1 : n;
    for (int local = 0; local < std::ssize(mesh.storage().elements[c].faces); ++local) {
      for (int corner = 0; corner < 4; ++corner) {
        const auto index = mesh.get_index_from_element_face(c, local, corner);
        nodes.node_id_from_vertex(index.vertex);
        const auto on_edge = nodes.node_ids_from_edge(index, n);
        // The first node must be the one next to the requesting vertex. Neighbours ask for the
        // same edge from either end, so a wrong order appears here as a distance.
        EXPECT_LT((nodes.node_position(on_edge.at(0)) - mesh.edge_node(index, n, 1)).norm(), tolerance);
        const auto on_face = nodes.node_ids_from_face(index, per_face);
        if (per_face < 2) continue;
        EXPECT_LT((nodes.node_position(on_face.at(1)) - mesh.face_node(index, per_face, 1, 2)).norm(), tolerance);
      }
    }
    nodes.node_ids_from_cell(mesh.get_index_from_element_face(c), mesh.is_simplex(c) ? n - 2 : n);
  }
  return nodes;
}

TEST(VolumeMesh, ShuffledTetrahedraLoadPositiveAndSurviveAFile) {
  const Mesh3D loaded = volume(grid(Shape::Tetrahedron, 3, {.shuffled = true}));
  const ScratchFolder folder;
  // The odd capitals check that the format is recognised whatever the case of the extension.
  ASSERT_TRUE(loaded.save(folder / "cube.HyBrid"));
  Mesh3D reread;
  ASSERT_TRUE(reread.load(folder / "cube.HyBrid"));
  EXPECT_EQ(reread.storage().type, MeshType::General);

  for (Mesh3D mesh : {loaded, reread}) {
    // 27 cubes of 6 tetrahedra make 162 cells. Their 648 sides plus the 108 boundary triangles,
    // halved, give 378 faces, and 64 - E + 378 - 162 = 1 gives 279 edges.
    EXPECT_THAT(counts(mesh), ElementsAre(64, 279, 378, 162));
    mesh.compute_boundary_ids(1e-3);
    EXPECT_EQ(histogram(mesh.boundary_ids()),
              (Histogram{{-1, 270}, {1, 18}, {2, 18}, {3, 18}, {4, 18}, {5, 18}, {6, 18}}));
    EXPECT_GT(worst_jacobian(mesh), 0.1);
    EXPECT_NEAR(total_volume(mesh.storage()), 1, 1e-12);
    expect_switches_are_involutions(mesh);
  }
}

TEST(VolumeMesh, NodesAreSharedAtAnyScale) {
  for (const Shape shape : {Shape::Tetrahedron, Shape::Hexahedron}) {
    for (const double scale : {1.0, 1e7, 1e-11}) {
      IndexedMesh source = grid(shape, 3, {.distortion = 0.1, .shuffled = true});
      for (int v = 0; v < source.n_vertices(); ++v) source.vertex(v) *= scale;
      const Mesh3D mesh = volume(source);
      for (const int order : {2, 3, 4}) {
        // The tolerance grows and shrinks with the mesh, so at 1e-11 nodes must be matched by more
        // than a fixed distance.
        const MeshNodes nodes = number_nodes(mesh, order, 1e-14 * scale);
        const int side = 3 * order + 1;
        // Merged nodes form a regular lattice: at order 2 there are 7 per side, 343 in all, of
        // which 343 - 125 = 218 lie on the boundary. A node left unshared would raise the count.
        EXPECT_EQ(nodes.n_nodes(), side * side * side);
        EXPECT_EQ(std::ssize(nodes.boundary_nodes()), side * side * side - (side - 2) * (side - 2) * (side - 2));
      }
    }
  }
}

TEST(VolumeMesh, TurnedAndMirroredHexahedraComeOutRightHanded) {
  const Mesh3D mesh = volume(grid(Shape::Hexahedron, 3, {.shuffled = true}));
  // In a grid of 3 x 3 x 3 only the middle cell is away from the boundary, hence a single 1.
  EXPECT_EQ(histogram(mesh.elements_tag()), (Histogram{{1, 1}, {4, 26}}));
  EXPECT_NEAR(worst_jacobian(mesh), 1, 1e-12);
  expect_switches_are_involutions(mesh);
  // A mirrored cell winds the faces that it creates the other way, which must not mislead its neighbours.
  for (const Element& element : mesh.storage().elements) {
    EXPECT_NEAR(std::abs(cell_volume(mesh.storage(), element)), 1.0 / 27, 1e-12);
  }
}

TEST(VolumeMesh, FlipsInAFileAreKeptUnlessTheyAreUnusable) {
  const ScratchFolder folder;
  const auto flips_after_loading = [&](const std::string& cell, const std::string& flips) {
    Mesh3D mesh;
    EXPECT_TRUE(mesh.load(folder.write("a.hybrid", cell + flips + " 0")));
    return fmt::format("{:d}", fmt::join(mesh.storage().elements.at(0).face_flips, " "));
  };
  const std::string base = "0 0 0  1 0 0  0 1 0  0 0 1 ";
  // After the counts and the points come the faces, each as its size and vertices, then the cell's
  // faces and its flips. The base is wound towards the inside and the four sides outward, so the
  // base's flip has to differ from the others.
  const std::string pyramid = "5 5 3 " + base + "1 1 0  4 0 1 4 2  3 0 1 3  3 1 4 3  3 4 2 3  3 2 0 3  5 0 1 2 3 4  5 ";
  // Equal flips contradict the winding and are worked out anew. The last set for the pyramid, 1 0
  // 0 0 0, is the exact opposite of the computed one but consistent in itself, so it is kept.
  EXPECT_EQ(flips_after_loading(pyramid, "1 1 1 1 1"), "0 1 1 1 1");
  EXPECT_EQ(flips_after_loading(pyramid, "0 1 1 0 1"), "0 1 1 1 1");
  EXPECT_EQ(flips_after_loading(pyramid, "1 0 0 0 0"), "1 0 0 0 0");
  const std::string simplex = "4 4 3 " + base + "3 1 3 2  3 0 2 3  3 3 1 0  3 0 1 2  4 0 1 2 3  4 ";
  // All four faces are wound inward, so equal flips are consistent here, yet for a tetrahedron
  // they are still replaced by the computed ones.
  EXPECT_EQ(flips_after_loading(simplex, "1 1 1 1"), "0 0 0 0");
}

TEST(VolumeMesh, ReferenceWalksReachTheirCornersEdgesAndFaces) {
  const Mesh3D mesh = volume(grid(Shape::Hexahedron, 1, {.shuffled = true}));
  const auto start = mesh.get_index_from_element_face(0);
  const auto corners = mesh.get_ordered_vertices_from_hex(0);
  // Names the corners met while walking around a face by their place in the reference hexahedron,
  // not by mesh vertex. Length 1 spells a vertex, 2 an edge and 4 a face, so the expected strings
  // hold however the cell was shuffled.
  const auto spell = [&](Mesh3D::Index index, int length) {
    std::string name;
    for (; length > 0; --length, index = mesh.next_around_face(index)) {
      name += std::to_string(std::ranges::find(corners, index.vertex) - corners.begin());
    }
    return name + ' ';
  };
  std::string vertices, edges, faces;
  for (const auto& walk : mesh.to_vertex_functions()) vertices += spell(walk(start), 1);
  for (const auto& walk : mesh.to_edge_functions()) edges += spell(walk(start), 2);
  for (const auto& walk : mesh.to_face_functions()) faces += spell(walk(start), 4);
  EXPECT_EQ(vertices, "0 1 2 3 4 5 6 7 ");
  EXPECT_EQ(edges, "01 12 23 30 04 15 26 37 45 56 67 74 ");
  EXPECT_EQ(faces, "4567 0123 1265 0374 2376 0154 ");

  const auto axis = [&](int k) -> RowVectorNd { return mesh.point(corners[k]) - mesh.point(corners[0]); };
  // Three nodes per direction sit at quarters. Corners 1, 3 and 4 are the neighbours of corner 0,
  // so the node lies 1/4, 2/4 and 3/4 of the way along those edges.
  EXPECT_TRUE(
      mesh.cell_node(start, 3, 1, 2, 3).isApprox(mesh.point(corners[0]) + (axis(1) + 2 * axis(3) + 3 * axis(4)) / 4));
}

TEST(VolumeMesh, RefinementKeepsVolumeConformityAndOrientation) {
  struct Case {
    const char* name;
    IndexedMesh source;
    int levels;
    std::array<int, 4> counts;
    double volume;
  };
  // Polar: the core plus three hexahedra on each of four faces makes 13 cells. Cavity: 7 cubed is
  // 343 vertices, less the one in the middle of the missing cell. Two bodies: two refined cubes
  // sharing one corner have 53 vertices, and the 12 loose ones of the block bring that to 65.
  const Case cases[] = {
      {"red", tetrahedron(), 2, {35, 130, 160, 64}, 1.0 / 6},
      {"shuffled", grid(Shape::Tetrahedron, 2, {0.1, true}), 1, {125, 604, 864, 384}, 1},
      {"hexahedron", grid(Shape::Hexahedron, 1, {.shuffled = true}), 1, {27, 54, 36, 8}, 1},
      {"polar", tetrahedron_surface(), 1, {28, 62, 48, 13}, 1.0 / 6},
      {"cavity", block_without(3, {13}), 1, {342, 876, 744, 208}, 26.0 / 27},
      {"two bodies", block_without(2, {1, 2, 3, 4, 5, 6}), 1, {65, 108, 72, 16}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh3D mesh = refined(volume(c.source), c.levels);
    EXPECT_EQ(counts(mesh), c.counts);
    EXPECT_TRUE(is_navigable(mesh.storage()));
    EXPECT_NEAR(total_volume(mesh.storage()), c.volume, 1e-12);
    EXPECT_GT(worst_jacobian(mesh), 0);
  }
}

TEST(VolumeMesh, MixedCellsRefineWithMoreLayersInTheLargeOnes) {
  // Far from the origin: a cube, a tall pyramid on top of it, and a small tetrahedron and a prism on its sides.
  IndexedMesh source = grid(Shape::Hexahedron, 1);
  const int apex = source.add_vertex({0.5, 0.5, 13});
  source.add_cell(CellType::pyramid, {4, 6, 7, 5, apex});
  source.add_cell(CellType::tetrahedron, {4, 5, apex, source.add_vertex({0.5, -0.05, 2})});
  source.add_cell(CellType::prism, {1, source.add_vertex({2, 0.5, 0}), 3, 5, source.add_vertex({2, 0.5, 1}), 7});
  for (int v = 0; v < source.n_vertices(); ++v) source.vertex(v).array() += 100;
  Mesh3D mesh = volume(source);
  EXPECT_EQ(histogram(mesh.elements_tag()), (Histogram{{0, 1}, {4, 1}, {9, 2}}));
  EXPECT_GT(worst_jacobian(mesh), 0);
  // The pyramid is 12 high on a base of side 1, so it is given two layers where the other cells
  // get one.
  EXPECT_THAT(ele_subdivison_levels(mesh.storage()), ElementsAre(1, 2, 1, 1));

  // The cube has volume 1, the pyramid 12 / 3 = 4 and the prism 0.5. The tetrahedron, cell 2, is
  // measured from its flips.
  const double before = 1 + 4 + cell_volume(mesh.storage(), mesh.storage().elements[2]) + 0.5;
  std::vector<int> parents;
  mesh.refine(1, 0, parents);
  // A polyhedral cell leaves one core and, per layer, one hexahedron for every corner of every
  // face. The pyramid's faces have 16 corners, so two layers give 1 + 2 * 16 = 33; the prism has
  // 18 and gives 19.
  EXPECT_EQ(histogram(parents), (Histogram{{0, 8}, {1, 33}, {2, 13}, {3, 19}}));
  EXPECT_NEAR(total_volume(mesh.storage()), before, 1e-10);
  expect_switches_are_involutions(mesh);

  Mesh3DStorage grown = volume(tetrahedron_surface()).storage();
  // With true, the new layer is laid around the polyhedron instead of inside it. Lengths grow by
  // 1.5, so the volume becomes 1.5 cubed times 1/6.
  refine_catmul_clark_polar(grown, 1, true, parents);
  EXPECT_NEAR(total_volume(grown), 1.5 * 1.5 * 1.5 / 6, 1e-12);
}

TEST(VolumeMesh, TagsSeeSingularEdgesAndPolyhedra) {
  // Three quads around a vertex, refined and swept: a line of singular edges runs up through the middle.
  const Eigen::MatrixXd points{{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {-1, 2, 0}, {-2, 0, 0}, {-1, -2, 0}, {1, -2, 0}};
  Mesh3DStorage surface, swept;
  Mesh3D::geomesh_2_mesh_storage(
      IndexedMesh::from_facets(points, Eigen::MatrixXi{{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6, 1}}), surface);
  straight_sweeping(surface, 2, 3, 2, swept);
  // The storage holds one point per column and IndexedMesh takes one per row, hence the transpose.
  IndexedMesh source = IndexedMesh::from_facets(swept.points.transpose(), Eigen::MatrixXi(0, 3));
  for (const Element& element : swept.elements) source.add_cell(CellType::hexahedron, {element.vertices.data(), 8});
  // Refinement turns two layers into four, with three cells around the middle line in each. The
  // six in the inner layers get 2, the six in the end layers, which touch the boundary, get 5.
  EXPECT_EQ(histogram(refined(volume(source), 1).elements_tag()), (Histogram{{2, 6}, {4, 36}, {5, 6}}));

  // Without one corner cell the middle vertex lies on the boundary, and all seven remaining cells
  // touch it.
  EXPECT_EQ(histogram(volume(block_without(2, {0})).elements_tag()), (Histogram{{6, 7}}));
  const Histogram polar = histogram(refined(volume(tetrahedron_surface()), 2).elements_tag());
  EXPECT_EQ(polar.at(8), 1);
  // After the first level the core has 12 quads as faces. The second level puts four hexahedra on
  // each, hence 48 next to the core.
  EXPECT_EQ(polar.at(7), 48);
}

TEST(VolumeMesh, TheFacesOfAPolyhedronAreInterfaces) {
  const Mesh3D mesh = refined(volume(tetrahedron_surface()), 1);
  MeshNodes nodes(mesh, true, 1, 1, 1);
  for (int f = 0; f < mesh.n_faces(); ++f) {
    // Cell 0 is the core, so the faces that name it as their first neighbour form its surface.
    // Only there does a polyhedron meet hexahedra.
    const bool on_core = mesh.storage().faces[f].neighbor_elements[0] == 0;
    EXPECT_EQ(nodes.is_interface(nodes.node_id_from_face(f)), on_core);
  }
}

TEST(VolumeMesh, SweepingMakesOrientedPrismsAndChecksItsArguments) {
  Mesh3DStorage surface, swept;
  Mesh3D::geomesh_2_mesh_storage(grid(Shape::Triangle, 2, {.shuffled = true}), surface);
  straight_sweeping(surface, 2, 0.5, 3, swept);
  // Three layers have four levels of 8 triangles and three bands of side faces, one for each of
  // the 16 edges.
  EXPECT_EQ(swept.faces.size(), 4 * 8 + 3 * 16);
  EXPECT_NEAR(total_volume(swept), 0.5, 1e-12);

  EXPECT_THAT(output_of([&] { straight_sweeping(surface, 3, 0, 1, swept); }), HasSubstr("invalid sweeping direction!"));
  EXPECT_THAT(output_of([&] { straight_sweeping(swept, 2, 1, 1, surface); }), HasSubstr("invalid planar surface!"));
  EXPECT_THAT(output_of([&] { straight_sweeping(surface, 2, 1, 0, swept); }), HasSubstr("invalid height or number"));
  // Still 8 triangles times 3 layers: the refused calls left the earlier result in swept
  // untouched.
  EXPECT_EQ(swept.elements.size(), 24);
}

TEST(VolumeMesh, EveryPieceOfASurfaceIsTurnedOutward) {
  IndexedMesh shells =
      block_without(3, {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 22, 23, 24, 25, 26});
  shells.add_border_facets();
  // Turning every third facet makes the winding inconsistent within a piece, so reversing whole
  // pieces is not enough.
  for (int f = 0; f < shells.n_facets(); f += 3) shells.flip(f);
  Mesh3DStorage surface;
  Mesh3D::geomesh_2_mesh_storage(shells, surface);
  orient_surface_mesh(surface);
  double enclosed = 0;
  // For a closed outward surface the signed pyramids add up to the enclosed volume from any apex,
  // even one outside. A piece left inward would count negative and give 2/27 instead of 4/27.
  for (const Face& face : surface.faces) enclosed += pyramid_volume(surface, face, {3, 1, 2});
  EXPECT_NEAR(enclosed, 4.0 / 27, 1e-12);
}

TEST(VolumeMesh, ScaledJacobianOfACollapsedCube) {
  Mesh3DStorage storage = volume(grid(Shape::Hexahedron, 1)).storage();
  Mesh_Quality quality;
  // The loaded type is refused; only after it is set to Hexahedral are the cells measured.
  EXPECT_FALSE(scaled_jacobian(storage, quality));
  storage.type = MeshType::Hexahedral;
  storage.elements.push_back(storage.elements[0]);
  // Edge 2-6 shrinks to a point. Corners 2 and 6 drop to 0, and corners 5 and 7 now see a diagonal
  // instead of a side, which gives the root of 0.5.
  storage.elements[1].vertices[6] = storage.elements[1].vertices[2];
  ASSERT_TRUE(scaled_jacobian(storage, quality));
  EXPECT_TRUE(quality.corner_jacobians.tail<8>().isApprox(
      Eigen::Vector<double, 8>(1, 1, 0, 1, 1, std::sqrt(0.5), 0, std::sqrt(0.5))));
  // The statistics run over the lowest value of each cell, not over corners: 1 for the intact cube
  // and 0 for the collapsed one give a mean of 0.5 and a variance of 0.25.
  EXPECT_THAT((std::array{quality.min_jacobian, quality.average_jacobian, quality.jacobian_variance}),
              ElementsAre(0, 0.5, 0.25));
}

TEST(VolumeMesh, APolyhedronTravelsWithItsKernelPoint) {
  IndexedMesh source = grid(Shape::Hexahedron, 1);
  source.add_border_facets();
  IndexedMesh surface = IndexedMesh::from_facets(source.vertex_matrix(), Eigen::MatrixXi(0, 3));
  for (int f = 0; f < source.n_facets(); ++f) surface.add_facet(source.facet(f));
  EXPECT_EQ(volume(surface).kernel(0), Eigen::RowVector3d(0.5, 0.5, 0.5));
  // This vertex belongs to no facet. It is taken as the kernel point in place of the default
  // centre, and must come through extraction too.
  surface.add_vertex({0.2, 0.3, 0.4});

  for (const bool triangulated : {false, true}) {
    const auto extracted = extract_polyhedra(volume(surface), triangulated);
    ASSERT_EQ(extracted.size(), 1);
    const Mesh3D mesh = volume(extracted[0]);
    EXPECT_EQ(mesh.n_faces(), triangulated ? 24 : 6);
    EXPECT_EQ(mesh.kernel(0), Eigen::RowVector3d(0.2, 0.3, 0.4));
    const auto [triangles, points, ranges] = mesh.triangulate_faces();
    // Faces are fanned around an added centre, with one triangle per side: six quads give 24. The
    // 24 triangles from the triangulated extraction are split in the same way, into 72.
    EXPECT_THAT(ranges, ElementsAre(0, triangulated ? 72 : 24));
    EXPECT_NEAR(signed_volume(points, triangles), 1, 1e-12);
  }
}

TEST(VolumeMesh, MeasuresAndNormalization) {
  IndexedMesh source = grid(Shape::Hexahedron, 1);
  // Moving two corners turns the bottom face into a trapezoid with parallel sides of 2 and 1 at
  // distance 1, so its area is 1.5.
  source.vertex(2).y() = source.vertex(6).y() = 2;
  for (int v = 0; v < 8; ++v) source.vertex(v) += Eigen::Vector3d(2, 3, 4);
  Mesh3D mesh = volume(source);
  EXPECT_DOUBLE_EQ(mesh.quad_area(0), 1.5);
  Eigen::MatrixXd uv, points;
  Eigen::VectorXd weights;
  BoundarySampler::quadrature_for_quad_face(4, 2, 0, mesh, uv, points, weights);
  EXPECT_DOUBLE_EQ(weights.sum(), 1.5);
  EXPECT_EQ(mesh.get_edges({true}).p0.rows(), 12);

  const std::string log = output_of([&] { mesh.normalize(); });
  // The extents 1, 2, 1 are divided by the largest, so the proportions are kept. The kernel point
  // has to move along with the vertices, as checked next.
  EXPECT_THAT(
      log, testing::AllOf(HasSubstr("   min   : 2 3 4"), HasSubstr("   extent: 0.5 1 0.5"), HasSubstr("   min: 0.5")));
  EXPECT_TRUE(mesh.kernel(0).isApprox(mesh.cell_barycenter(0)));
}

TEST(VolumeMesh, TheFactoryKeepsThinCellsAndRefusesWhatCannotBeNavigated) {
  IndexedMesh thin = grid(Shape::Tetrahedron, 1);
  // Cell volumes fall to about 1e-19, so a fixed lower limit on volume would wrongly reject these
  // cells.
  for (int v = 0; v < 8; ++v) thin.vertex(v) *= 1e-6;
  EXPECT_TRUE(create_mesh(thin)->is_volume());

  IndexedMesh repeated = tetrahedron(), crowded = tetrahedron(), infinite = tetrahedron();
  repeated.add_cell(CellType::tetrahedron, {0, 1, 1, 2});
  // Both new cells use face 0-1-2 of the first one, so three cells meet there and switch_element
  // would have no single answer.
  for (const double z : {-1, -2}) crowded.add_cell(CellType::tetrahedron, {0, 1, 2, crowded.add_vertex({0, 0, z})});
  infinite.vertex(0).x() = INFINITY;
  const auto open = IndexedMesh::from_facets(unit_corners, Eigen::MatrixXi{{0, 2, 1}, {0, 1, 3}, {1, 2, 3}});
  const auto bare = IndexedMesh::from_facets(unit_corners, Eigen::MatrixXi(0, 3));
  for (const IndexedMesh& source : {repeated, crowded, infinite, open, bare, IndexedMesh()}) {
    EXPECT_THAT(output_of([&] { EXPECT_EQ(create_mesh(source), nullptr); }), HasSubstr("Failed to load mesh"));
  }
}

}  // namespace
}  // namespace orbenta::test
