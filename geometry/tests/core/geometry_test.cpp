/*
 * Checks triangulation, polygons, the triangle tree, tetrahedral meshing and the indexed mesh on
 * small shapes whose counts, areas and volumes can be worked out by hand. An L-shaped polygon and
 * a unit cube serve several tests as shared constants. Signed areas and volumes also test the
 * winding, because a piece that is turned the wrong way lowers the sum.
 */
#include <gmock/gmock.h>

#include <Eigen/Geometry>

#include "geometry/IndexedMesh.hpp"
#include "geometry/TriangleTree.hpp"
#include "geometry/edges.hpp"
#include "geometry/polygon.hpp"
#include "geometry/tetrahedralize.hpp"
#include "geometry/triangulation.hpp"

namespace geometry {
namespace {

using Eigen::MatrixXd;
using Eigen::MatrixXi;
using Eigen::Vector2d;
using Eigen::Vector3d;
using testing::ElementsAre;

// Counter-clockwise with area 3. Corner 1 lies in the middle of a straight side, and corner 4 is
// the inner one.
const MatrixXd l_shape{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
// Corners 0 to 3 go around the bottom, and 4 to 7 lie above them in the same order.
const MatrixXd cube{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Two triangles per face. Their winding is mixed: bottom and top both face up, so an outward
// boundary cannot simply be taken over from this input.
const MatrixXi cube_surface{{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4}, {1, 2, 6}, {1, 6, 5}};

double area_of_counter_clockwise(const MatrixXd& points, const MatrixXi& triangles) {
  double total = 0;
  for (const auto t : triangles.rowwise()) {
    const double area = signed_area(points.row(t(0)), points.row(t(1)), points.row(t(2)));
    EXPECT_GT(area, 0);
    total += area;
  }
  return total;
}

TEST(Triangulation, PolygonKeepsCollinearCornersInEitherDirection) {
  // Reversing the rows makes the outline clockwise, yet the triangles must still come out
  // counter-clockwise.
  for (const MatrixXd& polygon : {l_shape, MatrixXd(l_shape.colwise().reverse())}) {
    const MatrixXi triangles = triangulate_polygon(polygon);
    // Seven corners take 7 - 2 = 5 triangles. Of their 15 sides, 7 lie on the outline and 8 pair
    // up into 4 inner edges, which makes 11 edges.
    EXPECT_EQ(triangles.rows(), 5);
    EXPECT_DOUBLE_EQ(area_of_counter_clockwise(polygon, triangles), 3);
    EXPECT_EQ(border_edges(triangles).rows(), 7);
    EXPECT_EQ(unique_edges(triangles).rows(), 11);
  }
}

TEST(Triangulation, DegenerateInput) {
  EXPECT_EQ(delaunay(MatrixXd(0, 2)).rows(), 0);
  EXPECT_EQ(delaunay(MatrixXd{{0, 0}, {1, 1}, {2, 2}}).rows(), 0);
  // Rows 3 and 4 repeat rows 1 and 0, so a largest index of 2 shows that the triangles name the
  // first of equal points.
  EXPECT_EQ(delaunay(MatrixXd{{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 0}}).maxCoeff(), 2);
  EXPECT_THROW(delaunay(MatrixXd{{0, 0}, {1, 0}, {0, NAN}}), std::invalid_argument);
  // The sides from (0, 0) to (1, 1) and from (1, 0) to (0, 1) cross.
  EXPECT_THROW(triangulate_polygon(MatrixXd{{0, 0}, {1, 1}, {1, 0}, {0, 1}}), std::invalid_argument);
}

TEST(Polygon, RaysThroughCornersCountOnce) {
  // The tiny scale would expose a fixed tolerance in the test.
  const MatrixXd diamond = 1e-6 * MatrixXd{{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  EXPECT_TRUE(polygon_contains(diamond, {0, 0}));
  // This ray meets the corners at both ends of the diamond. Each counts once, which makes an even
  // number.
  EXPECT_FALSE(polygon_contains(diamond, {-2e-6, 0}));
  // The ray runs along the level side from (2, 1) to (1, 1), which does not count; the side from
  // (1, 1) up to (1, 2) does.
  EXPECT_TRUE(polygon_contains(l_shape, {0.5, 1}));
  EXPECT_FALSE(polygon_contains(l_shape, {1.5, 1.5}));
}

TEST(TriangleTree, LocatesPointsAndFindsTheNearest) {
  const MatrixXi triangles{{0, 1, 2}, {0, 6, 4}, {0, 2, 4}};  // flat, clockwise, counter-clockwise
  const TriangleTree tree(l_shape, triangles);
  // The first point lies within the clockwise triangle, the second on the bottom side of the
  // other, and the third on the side that both share.
  for (const Vector2d& point : {Vector2d(0.2, 1), Vector2d(0.3, 0), Vector2d(0.1, 0.1)}) {
    const auto location = tree.locate(point);
    ASSERT_TRUE(location);
    const MatrixXd corners = l_shape(triangles.row(location->triangle), Eigen::all);
    EXPECT_LT((corners.transpose() * location->barycentric - point).norm(), 1e-15);
  }
  // A corner of the bounding box of triangle 2, so the box query finds that triangle and the
  // weights must refuse it.
  EXPECT_FALSE(tree.locate({2, 1}));
  EXPECT_FALSE(TriangleTree().locate({0, 0}));

  // The nearest point is (1, 0, 0), at 3 * 3 + 4 * 4 = 25. It also lies on the flat triangle 0,
  // which must not be reported.
  const auto nearest = tree.nearest({1, -3, 4});
  EXPECT_EQ(nearest.triangle, 2);
  EXPECT_DOUBLE_EQ(nearest.squared_distance, 25);
}

TEST(Tetrahedralize, FillsAndRefinesWithAnOutwardBoundary) {
  const TetMesh coarse = tetrahedralize(cube, cube_surface, "Qq1.414");
  const Eigen::VectorXd sizes = Eigen::VectorXd::Constant(coarse.vertices.rows(), 0.2);
  const TetMesh fine = refine_tetrahedra(coarse.vertices, coarse.tetrahedra, sizes, "rQq1.414/10m");
  EXPECT_GT(fine.tetrahedra.rows(), 100);

  const auto at = [&](int v) -> Vector3d { return fine.vertices.row(v); };
  double filled = 0;
  double enclosed = 0;
  for (const auto t : fine.tetrahedra.rowwise()) filled += signed_volume(at(t(0)), at(t(1)), at(t(2)), at(t(3)));
  // Seen from a point inside, each outward triangle spans a positive volume, and together they
  // fill the cube.
  for (const auto t : fine.boundary.rowwise()) enclosed += signed_volume({0.3, 0.4, 0.5}, at(t(0)), at(t(1)), at(t(2)));
  EXPECT_NEAR(filled, 1, 1e-12);
  EXPECT_NEAR(enclosed, 1, 1e-12);
}

TEST(Tetrahedralize, RefusesFlatOpenAndCrossingSurfaces) {
  EXPECT_THROW(tetrahedralize(cube * Vector3d(1, 1, 0).asDiagonal(), cube_surface, "Q"), std::invalid_argument);
  // Without the last two triangles, the side at x = 1 is open.
  EXPECT_THROW(tetrahedralize(cube, cube_surface.topRows(10), "Q"), MeshingFailed);

  Eigen::MatrixXd two_cubes(16, 3);
  two_cubes << cube, cube.rowwise() + Eigen::RowVector3d(0.3, 0.4, 0.5);
  MatrixXi both_surfaces(24, 3);
  // The second cube's vertices start at row 8, hence the shift of its indices.
  both_surfaces << cube_surface, cube_surface.array() + 8;
  EXPECT_THAT([&] { tetrahedralize(two_cubes, both_surfaces, "Q"); },
              testing::ThrowsMessage<MeshingFailed>("TetGen gave up: the surface intersects itself (code 3)"));
}

TEST(IndexedMesh, AdjacencyFollowsAFlip) {
  IndexedMesh mesh = IndexedMesh::from_facets(l_shape, MatrixXi{{0, 1, 4, 6}, {1, 2, 3, 4}});
  mesh.add_facet({3, 5, 0});
  mesh.connect();
  // The last facet shares corners with the others but no side, so it forms a component of its own.
  EXPECT_THAT(mesh.facet_components(), ElementsAre(0, 0, 1));

  mesh.flip(1);
  // A copy connected from scratch shows what the flip should have left behind.
  IndexedMesh reconnected = mesh;
  reconnected.connect();
  for (int c = 0; c < mesh.n_corners(); ++c) EXPECT_EQ(mesh.adjacent_facet(c), reconnected.adjacent_facet(c));
}

TEST(IndexedMesh, BorderOfMixedCellsWindsInward) {
  IndexedMesh mesh = IndexedMesh::from_cells(cube, CellType::hexahedron, MatrixXi{{0, 1, 2, 3, 4, 5, 6, 7}});
  const int apex = mesh.add_vertex({0.5, 0.5, 2});
  mesh.add_cell(CellType::pyramid, {4, 5, 6, 7, apex});
  // Braced lists are evaluated from left to right, so the new vertices are 9 and 10, after the
  // apex at 8. The tetrahedron below relies on that.
  mesh.add_cell(CellType::prism, {1, mesh.add_vertex({2, 0, 0}), 2, 5, mesh.add_vertex({2, 0, 1}), 6});
  mesh.add_cell(CellType::tetrahedron, {5, 10, 6, apex});
  mesh.add_border_facets();
  EXPECT_EQ(mesh.adjacent_cell(0, 1), 1);

  double volume = 0;
  for (int f = 0; f < mesh.n_facets(); ++f) {
    const auto at = [&](int i) { return mesh.vertex(mesh.facet(f)[i]); };
    for (int i = 2; i < mesh.facet_size(f); ++i) volume += signed_volume({0.1, 0.2, 0.3}, at(0), at(i - 1), at(i));
  }
  // Hexahedron 1, pyramid 1/3, prism 1/2 and tetrahedron 1/6 add up to 2; the sign is negative
  // because the facets wind inward.
  EXPECT_NEAR(volume, -2, 1e-14);
}

}  // namespace
}  // namespace geometry
