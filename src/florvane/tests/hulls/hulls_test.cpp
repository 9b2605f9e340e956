/*
 * Checks the planar mesh helpers on inputs small enough to work out by hand, then the mesh that is
 * built from a cloud of points. The small cases pin exact indices, so the order in which a helper
 * lists neighbours, corners and hull points is part of what they fix. The point clouds are judged
 * by properties instead: areas, a count of triangles and the Delaunay condition, which need no
 * particular numbering of the triangles.
 */
#include "florvane/planar/hulls.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>

#include "florvane/Mesh.hpp"
#include "florvane/planar/boundary_loop.hpp"
#include "florvane/planar/conversions.hpp"
#include "florvane/planar/navigation.hpp"
#include "florvane/planar/triangulation.hpp"
#include "geometry/polygon.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using Eigen::MatrixXd;
using Eigen::MatrixXi;
using testing::ElementsAre;

const MatrixXi two_triangles{{0, 1, 2}, {2, 1, 3}};

std::vector<int> list(const Eigen::VectorXi& indices) { return {indices.begin(), indices.end()}; }

/// Counts the inner edges whose two opposite angles add up to more than a half turn, as no Delaunay edge's do.
int count_illegal_edges(const MatrixXd& V, const MatrixXi& F) {
  const NavigationData data(F);
  std::vector<double> cotangents(data.edge_vertices.size(), 0);
  for (int corner = 0; corner < F.size(); ++corner) {
    // An edge with no opposite face has one angle to judge, not two; its sum stays 0 and is not
    // counted.
    if (data.opposite_face[corner] < 0) continue;
    const auto point = [&](int step) -> Eigen::Vector2d { return V.row(F(corner / 3, (corner + step) % 3)).head<2>(); };
    // The cotangent of the angle at point(2), which faces the edge from point(0) to point(1): dot
    // product over cross product, the latter being twice the signed area. The triangle must run
    // counterclockwise, or the sign flips.
    cotangents[data.corner_edge[corner]] +=
        (point(0) - point(2)).dot(point(1) - point(2)) / (2 * geometry::signed_area(point(0), point(1), point(2)));
  }
  // The cotangents of two angles sum to less than 0 just when the angles exceed a half turn. Four
  // points on one circle give 0, which the tolerance keeps from counting by rounding.
  return std::ranges::count_if(cotangents, [](double sum) { return sum < -1e-9; });
}

TEST(Measures, CountEdgesOnce) {
  EXPECT_EQ(adjacency_list(two_triangles), (IndexLists{{1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2}}));
  EXPECT_THAT(list(vertex_degree(two_triangles)), ElementsAre(2, 3, 3, 2));
  // Vertices 3 to 5 have no entry among the three regions: the second triangle takes 7 from its
  // vertex 1, and the third, with no entry at all, gets 0.
  EXPECT_EQ(triangle_region_list(Eigen::Vector3i(5, 7, 9), MatrixXi{{2, 0, 1}, {3, 1, 0}, {3, 4, 5}}),
            Eigen::Vector3d(9, 7, 0));

  const MatrixXd V{{0, 0}, {3, 0}, {0, 4}, {10, 0}, {16, 0}, {10, 8}};
  EXPECT_EQ(median_edge_length(V, MatrixXi{{0, 1, 2}}), 4);
  // The sides are 3, 4, 5 and 6, 8, 10; with an even number of them, the median is the mean of 5
  // and 6.
  EXPECT_EQ(median_edge_length(V, MatrixXi{{0, 1, 2}, {3, 4, 5}}), 5.5);
  EXPECT_EQ(median_edge_length(V, MatrixXi()), 0);
  EXPECT_TRUE(adjacency_list(MatrixXi()).empty());
}

TEST(Conversions, RoundTripAndRefuseOtherShapes) {
  const MatrixXd flat{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  MatrixXd V;
  MatrixXi F, T;
  from_geogram_mesh(to_geogram_mesh(flat, two_triangles, MatrixXi{{3, 1, 0, 2}}), V, F, T);
  EXPECT_EQ(V, (MatrixXd{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
  EXPECT_EQ(F, two_triangles);
  EXPECT_EQ(T, (MatrixXi{{3, 1, 0, 2}}));
  EXPECT_THROW(to_geogram_mesh(flat, MatrixXi::Zero(1, 5)), std::runtime_error);
  EXPECT_THROW(to_geogram_mesh(flat, two_triangles, two_triangles), std::runtime_error);
}

TEST(Navigation, SwitchesOneThingAtATime) {
  const NavigationData data(two_triangles);
  const NavigationIndex index = index_from_face(two_triangles, data, 0, 1);
  // In order: vertex, edge, face and corner. Corners are numbered three to a face, so corner 4
  // below is vertex 1 in face 1.
  EXPECT_EQ(index, (NavigationIndex{1, 2, 0, 1}));
  EXPECT_EQ(switch_face(data, index), (NavigationIndex{1, 2, 1, 4}));
  EXPECT_EQ(switch_vertex(data, index), (NavigationIndex{2, 2, 0, 2}));
  EXPECT_EQ(switch_edge(data, index), (NavigationIndex{1, 0, 0, 1}));
  // Across a border edge the face becomes -1 and the rest stays as it was.
  EXPECT_EQ(switch_face(data, switch_edge(data, index)), (NavigationIndex{1, 0, -1, 1}));
  // Three triangles share the edge 0-1, so none has a single face opposite, and it is treated as a
  // border.
  EXPECT_THAT(NavigationData(MatrixXi{{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}).opposite_face, testing::Each(-1));
}

TEST(BoundaryLoops, HandleTrianglesAndPinchedPatches) {
  struct Case {
    MatrixXi patch;
    std::vector<int> loop, outline;
  };
  // A lone triangle has an outline but no loop. In the last two cases the patches touch only at
  // vertex 2, and each function returns one part's ring, not a walk through both.
  const Case cases[] = {
      {MatrixXi(), {}, {}},
      {MatrixXi{{0, 1, 2}}, {}, {0, 1, 2}},
      {two_triangles.array() * 10 + 5, {5, 15, 35, 25}, {5, 15, 35, 25}},
      {MatrixXi{{0, 1, 2}, {0, 2, 3}, {2, 4, 5}, {2, 5, 6}}, {0, 1, 2, 3}, {2, 4, 5, 6}},
      {MatrixXi{{0, 1, 2}, {2, 3, 4}, {2, 4, 5}}, {3, 2, 5, 4}, {2, 3, 4, 5}},
  };
  for (const auto& [patch, loop, expected_outline] : cases) {
    SCOPED_TRACE(testing::Message() << patch);
    EXPECT_EQ(list(boundary_loop(patch)), loop);
    EXPECT_EQ(list(outline(patch)), expected_outline);
  }
}

TEST(ConvexHull, RunsClockwiseFromThePivotOrTheReverse) {
  const MatrixXd square{{1, 1}, {0.4, 0.5}, {0, 0}, {1, 0}, {0, 1}, {1, 0.5}};
  // The inner point 1 is dropped, and so is point 5, which lies on the side between 3 and 0.
  EXPECT_THAT(list(convex_hull(square)), ElementsAre(3, 0, 4, 2));
  EXPECT_THAT(convex_hull(std::vector<Eigen::Vector2d>{{0, 2}, {0, 0}, {0, 3}, {0, 1}}), ElementsAre(1, 3, 2));
  EXPECT_EQ(convex_hull(MatrixXd()).size(), 0);

  MatrixXd V;
  MatrixXi F;
  triangulate_convex_polygon(square.topRows(4), V, F);
  EXPECT_EQ(F, (MatrixXi{{0, 1, 2}, {0, 2, 3}}));
  EXPECT_THAT(triangulate_hull({{0, 0}, {1, 0}, {1, 1}, {0, 1}}).facet(1), ElementsAre(0, 2, 3));
}

TEST(PointMesh, FillsAConcaveOutlineAndLeavesAnOutlierOut) {
  std::mt19937 random(3);
  std::uniform_real_distribution<double> jitter(-0.05, 0.05);
  const MatrixXd sites = test::hexagonal_sites(40, 46, 1);
  std::vector<int> l_shape;
  for (int i = 0; i < sites.rows(); ++i)
    if (sites(i, 0) < 12 || sites(i, 1) < 12) l_shape.push_back(i);
  const int n = static_cast<int>(l_shape.size());
  MatrixXd V(n + 1, 3);
  V << sites(l_shape, Eigen::all), -100, -80, 0;
  // The shift breaks the ties of a regular lattice, whose neighbouring points lie on common
  // circles. It moves the outlier too, so the box below is compared with V, not with -100 and -80.
  for (double& coordinate : V.leftCols(2).reshaped()) coordinate += jitter(random);

  Mesh mesh;
  mesh.detect_vertices(V, {});
  double area = 0;
  for (const auto triangle : mesh.triangles.rowwise()) area += geometry::signed_area(V(triangle, Eigen::all));
  // Signed areas add up to the outline's only if no triangle is flipped against the others or left
  // out.
  EXPECT_NEAR(area / geometry::signed_area(V(mesh.boundary, Eigen::all)), 1, 1e-12);
  // The full rectangle less the missing corner, 756.5. Bridging the notch as a convex hull does
  // would add about 392, far beyond the tolerance.
  EXPECT_NEAR(area, 39.5 * 39 - 28 * 28, 30);
  // Euler's count for a polygon filled using all n points: 4 points, all on the boundary, give 2
  // triangles. It fails if a site is skipped.
  EXPECT_EQ(mesh.triangles.rows(), 2 * n - mesh.boundary.size() - 2);
  EXPECT_EQ(count_illegal_edges(V, mesh.triangles), 0);
  EXPECT_TRUE(mesh.vertex_to_tri.at(n).empty() && mesh.adjacency.at(n).empty());
  EXPECT_EQ(mesh.vertex_degree()[n], 0);

  Eigen::Vector2d min, max;
  mesh.get_physical_bounding_box(0.5, min, max);
  // The box is scaled by 0.5 and still reaches the outlier, though no triangle uses it.
  EXPECT_EQ(min, 0.5 * V.row(n).head<2>().transpose());
}

TEST(PointMesh, KeepsPointsThatSpanNoTriangle) {
  for (const MatrixXd& V : {MatrixXd{{1, 1, 0}, {2, 5, 0}}, MatrixXd{{1, 1, 0}, {2, 2, 0}, {4, 4, 0}}}) {
    Mesh mesh;
    mesh.detect_vertices(V, {});
    EXPECT_EQ(mesh.points, V);
    EXPECT_EQ(mesh.triangles.size() + mesh.boundary.size(), 0);
  }
}

}  // namespace
}  // namespace florvane
