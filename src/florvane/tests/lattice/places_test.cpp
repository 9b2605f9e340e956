#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "florvane/State.hpp"
#include "florvane/judgements/places.hpp"
#include "support/lattices.hpp"

namespace florvane {
namespace {

/// A relaxed, unpulled lattice of 30 x 30 markers whose fits have an error of 0.05 px along each axis, and light
/// around them that a smooth background explains, each marker moving by `shared` when fitted otherwise, with an error
/// of 0.07 px.
struct Fitted {
  State state;
  LightAroundMarkers light;
  std::vector<int> judged;

  explicit Fitted(const Eigen::RowVector2d& shared) : state(test::state_with_points(test::make_lattice({}, 4).points)) {
    state.untangle();
    state.final_relax();
    Mesh& mesh = state.mesh;
    const Eigen::Index count = mesh.detected.rows();
    mesh.params.A.setOnes();
    mesh.params.std_x.setConstant(0.05);
    mesh.params.std_y.setConstant(0.05);
    light = {Eigen::VectorXd::Ones(count), Eigen::VectorXd::Constant(count, 1.5), shared.replicate(count, 1),
             Eigen::VectorXd::Constant(count, 0.07)};
    judged = state.measurable_markers();
  }

  /// The judged markers within `reach` px of the first judged one nearest to (x, y), their moves off the shared one
  /// drawn at random, 0.3 px along each axis.
  std::vector<int> dragged_near(double x, double y, double reach, unsigned seed) {
    const Mesh& mesh = state.mesh;
    const Eigen::RowVector2d middle = mesh.detected.row(test::nearest_point(mesh.detected, x, y)).head<2>();
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0, 0.3);
    std::vector<int> dragged;
    for (const int vertex : judged) {
      if ((mesh.detected.row(vertex).head<2>() - middle).norm() > reach) continue;
      light.moves.row(vertex) += Eigen::RowVector2d(normal(random), normal(random));
      dragged.push_back(vertex);
    }
    return dragged;
  }
};

TEST(Places, TakeAMoveThatNeighboursShareAsNoFault) {
  // Coma or a z-projection shifts every spot alike: half a pixel, seven times the error of a move.
  Fitted fitted({0.5, -0.2});
  const PlaceErrors errors = place_errors(fitted.state.mesh, fitted.light, fitted.judged);
  int told = 0;
  for (const int vertex : fitted.judged) {
    if (!std::isfinite(errors.moved[vertex])) continue;
    ++told;
    EXPECT_LT(errors.moved[vertex], 1e-9);
  }
  EXPECT_GT(told, 400);
  EXPECT_NO_THROW(require_places_within_errors(fitted.state.mesh, fitted.light, fitted.judged));
  EXPECT_TRUE(markers_with_places_off(fitted.state.mesh, fitted.light, fitted.judged).empty());

  // One marker moved beyond its neighbours by 0.5 px is that far off them, in errors of the move.
  const int vertex = fitted.judged[fitted.judged.size() / 2];
  fitted.light.moves(vertex, 0) += 0.5;
  const double error = std::hypot(0.07, Mesh::finest_detail) * std::sqrt(1 + std::numbers::pi / 12);
  EXPECT_NEAR(place_errors(fitted.state.mesh, fitted.light, fitted.judged).moved[vertex], 0.5 / error, 1e-9);
}

TEST(Places, LeaveOutAStretchThatIsOffAndRefuseAFaultOfTheWholeLattice) {
  Fitted fitted({0.1, 0.1});
  const Mesh& mesh = fitted.state.mesh;
  const Eigen::RowVector2d middle = mesh.detected.colwise().mean().head<2>();
  std::vector<int> dragged = fitted.dragged_near(middle.x() + 60, middle.y(), 35, 3);
  std::ranges::sort(dragged);
  ASSERT_GT(dragged.size(), 30);
  ASSERT_LT(dragged.size(), fitted.judged.size() / 8);
  const std::vector<int> left_out = markers_with_places_off(mesh, fitted.light, fitted.judged);
  // The stretch, and none far from it, whatever few of its markers happen to move with their neighbours.
  EXPECT_GT(left_out.size(), dragged.size() / 2);
  for (const int vertex : left_out)
    EXPECT_LT((mesh.detected.row(vertex).head<2>() - Eigen::RowVector2d(middle.x() + 60, middle.y())).norm(), 60);
  std::vector<int> kept;
  std::ranges::set_difference(fitted.judged, left_out, std::back_inserter(kept));
  EXPECT_NO_THROW(require_places_within_errors(mesh, fitted.light, kept));

  // Over the whole lattice nothing is left out, and the refusal names what it measured, and no cause that no check saw.
  fitted.dragged_near(middle.x(), middle.y(), 1000, 5);
  EXPECT_TRUE(markers_with_places_off(mesh, fitted.light, fitted.judged).empty());
  EXPECT_THAT([&] { require_places_within_errors(mesh, fitted.light, fitted.judged); },
              testing::ThrowsMessage<std::runtime_error>(testing::AllOf(
                  testing::HasSubstr("each moves by"), testing::HasSubstr("No check of the image names a cause"),
                  testing::Not(testing::HasSubstr("besides the markers on a smooth background drags")))));
}

}  // namespace
}  // namespace florvane
