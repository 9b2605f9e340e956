/*
 * Checks planar meshes and the pattern, polygon and surface routines around them against counts,
 * areas and positions that can be worked out by hand. Many planar cases send the same small mixed
 * mesh through planar, which turns a refused load into an exception, and where needed through
 * refined, which changes only its own copy. The pattern cases tile small grids of quads and judge
 * the result by its vertices or by the captured log. The surface cases share one unit cube, held
 * as outward-wound quads and cut into triangles on demand.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <random>

#include "geometry/polygon.hpp"
#include "orbenta/basis/MeshNodes.hpp"
#include "orbenta/mesh/edge_sets.hpp"
#include "orbenta/mesh/mesh_utils.hpp"
#include "orbenta/mesh/surface_utils.hpp"
#include "orbenta/mesh2D/Mesh2D.hpp"
#include "orbenta/mesh2D/planar_refinement.hpp"
#include "orbenta/mesh2D/polygon_utils.hpp"
#include "orbenta/mesh2D/refinement_patterns.hpp"
#include "support/grids.hpp"
#include "support/logs.hpp"

namespace orbenta::test {
namespace {

using Eigen::MatrixXd;
using Eigen::MatrixXi;
using geometry::IndexedMesh;
using testing::ElementsAre;
using testing::HasSubstr;

Mesh2D planar(const IndexedMesh& source) {
  Mesh2D mesh;
  if (!mesh.load(source)) throw std::runtime_error("refused");
  return mesh;
}

// The mesh is taken by value, so the caller's mesh stays as it was even when refine throws.
// BadInputIsRefused counts on that.
Mesh2D refined(Mesh2D mesh, int n, double t = 0) {
  std::vector<int> parents;
  mesh.refine(n, t, parents);
  return mesh;
}

/// A quad, a clockwise triangle and a pentagon in a row, of area 3.
IndexedMesh mixed() {
  // The quad has area 1, the triangle 0.5 and the pentagon 1.5. Edge 0-3 joins quad and triangle,
  // edge 1-2 joins quad and pentagon.
  const MatrixXd points{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 0.5}, {2, 0}, {3, 0.5}, {2, 1}};
  IndexedMesh mesh = IndexedMesh::from_facets(points, MatrixXi{{0, 1, 2, 3}});
  mesh.add_facet({0, 4, 3});
  mesh.add_facet({1, 5, 6, 7, 2});
  return mesh;
}

// One digit per face, in face order, so a position in the string is a face index. This holds only
// while the tag values stay below ten.
std::string tags(const Mesh& mesh) {
  std::string digits;
  for (const ElementType tag : mesh.elements_tag()) digits += std::to_string(static_cast<int>(tag));
  return digits;
}

const MatrixXd square{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// The reflex corner at (1, 1) limits the points that see the whole outline to the unit square at
// the origin.
const MatrixXd letter_l{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
const MatrixXd cube_points = grid(Shape::Hexahedron, 1).vertex_matrix();
const MatrixXi cube_quads{{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

MatrixXi cube_triangles() {
  MatrixXi triangles(12, 3);
  // The first six rows take corners 0, 1, 2 of the quads and the last six corners 2, 3, 0, which
  // keeps the winding. Quad (0, 2, 3, 1) becomes row 0, (0, 2, 3), and row 6, (3, 1, 0).
  triangles << cube_quads.leftCols(3), cube_quads.rightCols(2), cube_quads.col(0);
  return triangles;
}

TEST(PlanarMesh, WalksAroundFacesAndAcrossEdges) {
  const Mesh2D mesh = planar(mixed());
  for (int f = 0; f < mesh.n_faces(); ++f) {
    auto index = mesh.get_index_from_face(f);
    for (int k = 0; k < mesh.n_face_vertices(f); ++k, index = mesh.next_around_face(index)) {
      EXPECT_EQ(index, mesh.get_index_from_face(f, k));
      // Walking around a face gives one edge per vertex; switch_edge adds the other one, so both
      // edges at the corner are tried.
      for (const auto start : {index, mesh.switch_edge(index)}) {
        EXPECT_EQ(mesh.switch_vertex(mesh.switch_vertex(start)), start);
        EXPECT_EQ(mesh.switch_edge(mesh.switch_edge(start)), start);
        const auto across = mesh.switch_face(start);
        EXPECT_EQ(across.face < 0, mesh.is_boundary_edge(start.edge));
        EXPECT_TRUE(across.face < 0 || (across.face != f && mesh.switch_face(across) == start));
      }
    }
  }
  // A face with k corners gives k - 2 triangles: 2, 1 and 3, summed to the offsets 0, 2, 3, 6.
  EXPECT_THAT(mesh.triangulate_faces().ranges, ElementsAre(0, 2, 3, 6));
  // Four edges of the quad plus three of the triangle; their common edge counts for both faces.
  EXPECT_EQ(mesh.get_edges({true, true, false}).p1.rows(), 7);
}

TEST(PlanarMesh, BoundaryIdsFollowTheBox) {
  EXPECT_THAT(grid_mesh(Shape::Triangle, 1)->boundary_ids(), ElementsAre(2, 1, -1, 3, 4));
  // The values follow the edges sorted by vertex pair: 0-1, 0-3, 0-4, 1-2 and so on. Inner edges
  // get -1, those at the bottom of the box 2, at the top 4, and the slanted ones, which lie on no
  // side, 7.
  EXPECT_THAT(load(mixed())->boundary_ids(), ElementsAre(2, -1, 7, -1, 2, 4, 4, 7, 7, 7));
}

TEST(PlanarMesh, Tags) {
  Mesh2D mesh = planar(grid(Shape::Quad, 3));
  EXPECT_EQ(tags(mesh), "444414444");
  mesh.set_tag(0, ElementType::InteriorPolytope);
  // The tag set by hand survives the update, and the quads that touch face 0 by an edge or just a
  // corner (1, 3 and 4) turn to 7.
  mesh.update_elements_tag();
  EXPECT_EQ(tags(mesh), "874774444");
  EXPECT_EQ(tags(planar(mixed())), "709");

  // Splitting a polygon leaves a singular vertex in its middle; leaving out a quad, one on the boundary.
  IndexedMesh pentagon = mixed();
  pentagon.clear_facets_and_edges();
  pentagon.add_facet({1, 5, 6, 7, 2});
  EXPECT_EQ(tags(refined(planar(pentagon), 1)), "44444");
  // With t above zero a polygon remains in the middle, tagged 8. The ring around it has two quads
  // for each of the five sides, hence ten 7s.
  EXPECT_EQ(tags(refined(planar(pentagon), 1, 0.5)), "87777777777");
  EXPECT_EQ(std::ranges::count(tags(refined(planar(pentagon), 2)), '2'), 5);
  const MatrixXi three_quads{{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}};
  EXPECT_EQ(tags(planar(to_geogram_mesh(grid(Shape::Quad, 2).vertex_matrix(), three_quads))), "555");
}

TEST(PlanarMesh, RefinementKeepsAreaAndLeavesNoHoles) {
  for (const double t : {0.0, 0.5}) {
    const Mesh2D mesh = refined(planar(mixed()), 2, t);
    // Vertices minus edges plus faces is 1 for a connected patch without holes, as in the
    // unrefined mesh: 8 - 10 + 3. A midpoint created twice on a shared edge would change the sum.
    EXPECT_EQ(mesh.n_vertices() - mesh.n_edges() + mesh.n_faces(), 1);
    double area = 0;
    for (int f = 0; f < mesh.n_faces(); ++f) {
      const double piece = geometry::signed_area(mesh.geo_mesh().vertex_matrix()(mesh.geo_mesh().facet(f), Eigen::all));
      // The triangle was given clockwise, so a positive area for its children shows that loading
      // turned it around.
      EXPECT_GT(piece, 0);
      area += piece;
    }
    EXPECT_NEAR(area, 3, 1e-12);
  }
  const Mesh2D triangle = planar(to_geogram_mesh(square.topRows(3), MatrixXi{{0, 1, 2}}));
  // The new vertices 3, 4 and 5 are the midpoints of 0-1, 1-2 and 2-0. The three corner triangles
  // come first, the middle one last.
  const MatrixXi children = from_geogram_mesh(refine_triangle_mesh(triangle.storage())).F;
  EXPECT_EQ(children, (MatrixXi{{0, 3, 5}, {1, 4, 3}, {2, 5, 4}, {3, 4, 5}}));
  // Quad and triangle yield four children each, facets 0 to 7. The pentagon stays whole as facet 8
  // but takes in the midpoints of its five edges, hence 10 corners.
  EXPECT_EQ(refine_polygonal_mesh(planar(mixed()).storage(), Polygons::no_split).facet_size(8), 10);
}

TEST(PlanarMesh, BadInputIsRefused) {
  IndexedMesh crowded = mixed();
  // Edge 0-3 already has two faces; a third would leave switch_face without a unique answer.
  crowded.add_facet({0, 3, 6});
  Mesh2D mesh = planar(mixed());
  EXPECT_FALSE(mesh.load(crowded));
  EXPECT_THROW(mesh.build_from_matrices(square, MatrixXi{{0, 1}}), std::runtime_error);
  EXPECT_THROW(refined(mesh, 1, 1), std::invalid_argument);
  EXPECT_THROW(Polygons::catmul_clark_split(square.colwise().reverse()), std::invalid_argument);
  // With t = 0 no inner polygon is left: the last piece is a triangle from edge 3-0 to the centre,
  // vertex 4.
  EXPECT_EQ(Polygons::polar_split(square, 0).polygons.back(), (std::vector{3, 0, 4}));
  EXPECT_EQ(mesh.n_faces(), 3);

  // All points coincide, so the box has no extent to divide by, and normalize must leave them in
  // place.
  mesh.build_from_matrices(MatrixXd::Ones(3, 2), MatrixXi{{0, 1, 2}});
  mesh.normalize();
  EXPECT_EQ(mesh.point(0), Eigen::RowVector2d(1, 1));
}

TEST(PlanarMesh, NodesAreNumberedOnRequest) {
  const Mesh2D mesh = planar(mixed());
  MeshNodes nodes(mesh, true, 2, 4);
  // Ids are handed out in order of request, not of position: vertex 5 is the first asked for and
  // gets 0, the edge then gets 1 and 2, the face 3 to 6.
  EXPECT_EQ(nodes.node_id_from_vertex(5), 0);
  const auto shared = mesh.get_index_from_face(0, 1);
  EXPECT_THAT(nodes.node_ids_from_edge(shared, 2), ElementsAre(1, 2));
  // The pentagon asks from the other end of the shared edge and gets the same ids in reverse, so
  // both faces agree on where each node lies.
  EXPECT_THAT(nodes.node_ids_from_edge(mesh.switch_vertex(mesh.switch_face(shared)), 2), ElementsAre(2, 1));
  EXPECT_TRUE(nodes.is_interface(2));
  EXPECT_THAT(nodes.node_ids_from_face(shared, 2), ElementsAre(3, 4, 5, 6));
  EXPECT_TRUE(nodes.node_position(4).isApprox(Eigen::RowVector2d(1, 1) / 3));
  // Unlike edge nodes, the nodes inside a planar face are given out once; a repeated request
  // yields none.
  EXPECT_THAT(nodes.node_ids_from_face(shared, 2), ElementsAre());
  EXPECT_EQ(nodes.node_position(nodes.node_id_from_edge(9)), mesh.edge_barycenter(9));
  EXPECT_THAT(nodes.boundary_nodes(), ElementsAre(0, 7));
  EXPECT_THROW(nodes.node_ids_from_edge(shared, 3), std::invalid_argument);
}

TEST(Patterns, WeldingDoesNotDependOnTheOrderOfTheQuads) {
  const MatrixXd points = grid(Shape::Quad, 2).vertex_matrix();
  const MatrixXi quads{{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}};
  std::array order{0, 1, 2, 3};
  do {
    const MatrixXi F = quads(order, Eigen::all);
    EXPECT_EQ(refine_quad_mesh(points, F).vertices.rows(), 25);

    const EdgeAdjacency graph = edge_adjacency_graph(F);
    const auto across = [&](int quad, int edge) {
      // All four quads start at their lower left corner and run counterclockwise, so side 1 of one
      // meets side 3 of the next: the edge number shifts by 2.
      return QuadNeighbor{graph.quad_to_quad(quad, edge), (edge + 2) % 4, true};
    };
    const auto copy =
        instantiate_pattern(points, F, square, MatrixXi{{0, 1, 2, 3}}, {}, across).value_or(PatternMesh());
    ASSERT_EQ(copy.vertices.rows(), 9);
    EXPECT_EQ(copy.vertices(copy.elements.reshaped(), Eigen::all), points(F.reshaped(), Eigen::all));
  } while (std::ranges::next_permutation(order).found);

  const PatternMesh cube = refine_quad_mesh(cube_points, cube_quads);
  EXPECT_EQ(cube.vertices.rows(), 26);
  EXPECT_GE(edge_adjacency_graph(cube.elements).quad_to_quad.minCoeff(), 0);
  // Edges are numbered by sorted vertex pair: 0-1, 0-3, 1-2, 2-3. Opposite sides are thus 0 with 3
  // and 1 with 2.
  EXPECT_THAT(edge_adjacency_graph(MatrixXi{{0, 1, 2, 3}}).opposite,
              ElementsAre(ElementsAre(3), ElementsAre(2), ElementsAre(1), ElementsAre(0)));
}

TEST(Patterns, ThoseThatCannotBeTiledAreRefused) {
  // The first point has no partner on the left side. The second pair matches across but not when a
  // side is reversed (0.3 against 0.7). The third pair leaves the horizontal sides without a
  // midpoint.
  const std::pair<MatrixXd, const char*> cases[] = {
      {MatrixXd{{1, 0.5}}, "Pattern not periodic"},
      {MatrixXd{{0, 0.3}, {1, 0.3}}, "Pattern not symmetric"},
      {MatrixXd{{0, 0.5}, {1, 0.5}}, "Pattern simple periodic"},
  };
  for (const auto& [extra, message] : cases) {
    MatrixXd pattern(4 + extra.rows(), 2);
    pattern << square, extra;
    const auto attempt = [&] { EXPECT_FALSE(instantiate_pattern(cube_points, cube_quads, pattern, MatrixXi(0, 3))); };
    EXPECT_THAT(output_of(attempt), HasSubstr(message));
  }
}

TEST(Patterns, SidesThatDifferInSpacingAreTiledWithAWarning) {
  MatrixXd pattern(12, 2);
  pattern << square, MatrixXd{{0, 0.4}, {0, 0.6}, {1, 0.4}, {1, 0.6}, {0.3, 0}, {0.7, 0}, {0.3, 1}, {0.7, 1}};
  const MatrixXd points = grid(Shape::Quad, 2).vertex_matrix();
  const MatrixXi quads{{0, 1, 4, 3}, {1, 2, 5, 4}};
  PatternMesh tiled;
  const auto tile = [&] { tiled = instantiate_pattern(points, quads, pattern, MatrixXi(0, 3)).value_or(tiled); };
  EXPECT_THAT(output_of(tile), HasSubstr("their position differ slighly"));
  // Two copies of 12 points share the 4 on their common edge: 24 - 4 = 20. Those four keep the
  // spacing of the vertical sides, 0.4 and 0.6 of a length of 0.5.
  ASSERT_EQ(tiled.vertices.rows(), 20);
  EXPECT_TRUE(tiled.vertices.topLeftCorner(4, 2).isApprox(MatrixXd{{0.5, 0}, {0.5, 0.2}, {0.5, 0.3}, {0.5, 0.5}}));
  EXPECT_THAT(tiled.parents.head(5), ElementsAre(1, 1, 1, 1, 0));
}

TEST(Polygons, KernelOffsetAndSamples) {
  EXPECT_EQ(clip_polygon_by_half_plane(square, {0.5, 0}, {0.5, 1}), (MatrixXd{{0, 0}, {0.5, 0}, {0.5, 1}, {0, 1}}));
  EXPECT_DOUBLE_EQ(geometry::signed_area(compute_visibility_kernel(letter_l)), 1);
  // A U shape: its two inner walls demand x at most 1 and x at least 2, so no point sees
  // everything.
  EXPECT_FALSE(is_star_shaped(MatrixXd{{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}));

  const MatrixXd grown = offset_polygon(square, 0.1);
  EXPECT_EQ(grown.rows(), 8);
  EXPECT_NEAR(grown.maxCoeff(), 1.1, 1e-6);
  EXPECT_EQ(offset_polygon(square, -1).rows(), 0);

  // The outline is 6 long, so the samples are 1 apart. They begin one step after the first corner
  // and end on it.
  EXPECT_EQ(sample_polygon(MatrixXd{{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 6),
            (MatrixXd{{1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}, {0, 0}}));

  std::vector<bool> inside;
  const MatrixXd diamond{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  EXPECT_EQ(is_inside(1e-6 * diamond, 1e-6 * MatrixXd{{0, 0}, {2, 0}, {-2, 0}}, inside), 1);
  EXPECT_TRUE(inside[0]);
}

TEST(Surfaces, SignedDistancesMatchTheBox) {
  MatrixXi triangles = cube_triangles().rowwise().reverse();
  EXPECT_GT(signed_squared_distances(cube_points, triangles, MatrixXd{{0.5, 0.5, 0.5}})[0], 0);
  orient_closed_surface(cube_points, triangles);
  // Far from the origin, products of raw coordinates reach 1e24, where neighbouring doubles lie
  // over a hundred million apart. A volume of 1 survives only if the offset is removed first.
  EXPECT_DOUBLE_EQ(signed_volume(cube_points.array() + 1e8, triangles), 1);

  // Quarters put many of the vertical lines through edges, corners and diagonals.
  MatrixXd queries(1000, 3);
  for (int i = 0; i < 1000; ++i) queries.row(i) = Eigen::RowVector3i(i % 10, i / 10 % 10, i / 100).cast<double>() / 4;
  queries.rowwise() -= Eigen::RowVector3d(0.5, 0.5, 0.425);
  const Eigen::VectorXd distances = signed_squared_distances(cube_points, triangles, queries);
  for (int i = 0; i < 1000; ++i) {
    const Eigen::Array3d excess = (queries.row(i).array() - 0.5).abs() - 0.5;
    // Outside, the squared excesses add up; inside, the nearest side counts, with a minus sign.
    // For (0.25, 0.5, 0.325) the largest excess is -0.25, which gives -0.0625.
    const double expected = excess.max(0).square().sum() - std::pow(std::min(excess.maxCoeff(), 0.0), 2);
    ASSERT_NEAR(distances[i], expected, 1e-14) << queries.row(i);
  }
}

TEST(Surfaces, SamplesSpreadEvenly) {
  const auto [points, normals] = sample_surface(cube_points, cube_triangles(), 150);
  EXPECT_LT(signed_squared_distances(cube_points, cube_triangles(), points).cwiseAbs().maxCoeff(), 1e-24);
  EXPECT_TRUE((points.array() - 0.5).cwiseProduct(normals.array()).rowwise().sum().isConstant(0.5));
  // A square lattice of this density has a spacing of 0.2; among random points some pair is within 0.02.
  for (int i = 1; i < 150; ++i)
    EXPECT_GT((points.topRows(i).rowwise() - points.row(i)).rowwise().norm().minCoeff(), 0.1);
}

TEST(MeshUtilities, ReorderingAndParentEdges) {
  MatrixXd points = square;
  MatrixXi quad{{0, 1, 2, 3}};
  // Vertices are grouped by colour: 1 and 3 (colour 0) become 0 and 1, then 0 and 2 (colour 2)
  // become 2 and 3. Colour 1 is empty, so its start and end offsets coincide.
  EXPECT_THAT(reorder_mesh(points, quad, Eigen::Vector4i(2, 0, 2, 0)), ElementsAre(0, 2, 2, 4));
  EXPECT_EQ(quad, (MatrixXi{{2, 0, 3, 1}}));
  EXPECT_EQ(points(quad.row(0), Eigen::all), square);

  IndexedMesh mesh = to_geogram_mesh(points, quad);
  EXPECT_EQ(mesh_create_vertex(mesh, {1, 2, 3}), 4);
  EXPECT_EQ(mesh_vertex(mesh, 2), Eigen::Vector3d::Zero());

  const MatrixXd samples{{0, 0}, {0.5, 0}, {0.5, 0.5}, {1, 1}, {1, 0.5}, {1.5, 0}};
  const MatrixXi edges{{1, 0}, {1, 2}, {3, 4}, {1, 4}, {1, 5}};
  // An edge is kept when both ends lie on the same parent edge. Edge 1-4 joins two different
  // parents, and 1-5 runs along the first but past its end.
  EXPECT_EQ(extract_parent_edges(samples, edges, square, MatrixXi{{0, 1}, {1, 2}}), (MatrixXi{{1, 0}, {3, 4}}));
}

}  // namespace
}  // namespace orbenta::test
