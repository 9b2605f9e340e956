/*
 * Checks the drawing code without a window, on inputs small enough to work out by hand: the key
 * that tells whether a scene has to be drawn again, picking through a camera, colour scales with
 * their labels, and the picture of a result mesh. The tests share no state. Camera tests project a
 * known point to a pixel and go back from there, so they need no pixel numbers of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "viewer/gui/ResultPicture.hpp"
#include "viewer/gui/widgets.hpp"
#include "viewer/render/picking.hpp"
#include "viewer/render/scene_key.hpp"

namespace florvane {
namespace {

using Eigen::MatrixXd;
using Eigen::MatrixXi;
using render::ColorMap;

TEST(SceneKey, StaysForTheSameSceneRebuiltAndChangesWithAnythingThatIsDrawn) {
  const auto surface = std::make_shared<const render::Surface>(
      render::Surface{.V = MatrixXd{{0, 0, 0}, {9, 0, 0}, {0, 9, 0}}, .F = MatrixXi{{0, 1, 2}}});
  // Each call makes new layers with equal content, and only the surface is the same object, so
  // equal keys show that a rebuilt scene counts as unchanged.
  const auto scene = [&] {
    std::vector<render::Layer> layers(2);
    layers[0].surface = surface;
    layers[1].add_points(MatrixXd{{1, 2, 0}, {3, 4, 0}}, render::rgb(41, 128, 185));
    layers[1].add_edges(MatrixXd{{1, 2, 0}}, MatrixXd{{3, 4, 0}}, render::rgb(0, 0, 0));
    return layers;
  };
  render::Camera camera;
  camera.align_camera_center(surface->V);
  const Eigen::Vector4f white = Eigen::Vector4f::Ones();
  const std::uint64_t key = render::scene_key(scene(), camera, white);
  EXPECT_EQ(render::scene_key(scene(), camera, white), key) << "the window rebuilds its layers in every frame";

  const std::pair<const char*, std::function<void(std::vector<render::Layer>&, render::Camera&)>> changes[] = {
      {"a point's colour", [](auto& layers, auto&) { layers[1].points[1].color.x() += 0.01f; }},
      {"an edge's end", [](auto& layers, auto&) { layers[1].edges[0].to.y() += 0.01f; }},
      {"another surface", [](auto& layers, auto&) { layers[0].surface = std::make_shared<render::Surface>(); }},
      {"the wireframe", [](auto& layers, auto&) { layers[0].show_lines = false; }},
      {"the point size", [](auto& layers, auto&) { layers[1].point_size = 11; }},
      {"a pan",
       [](auto&, auto& camera) {
         camera.pan({1, 0});
       }},
      {"a zoom", [](auto&, auto& camera) { camera.zoom_by(1.1); }},
      {"the window's size", [](auto&, auto& camera) { camera.viewport.x() += 1; }},
  };
  // A change is made to fresh copies, so that it alone can account for a different key.
  for (const auto& [change, make] : changes) {
    std::vector<render::Layer> layers = scene();
    render::Camera changed = camera;
    make(layers, changed);
    EXPECT_NE(render::scene_key(layers, changed, white), key) << change;
  }
  EXPECT_NE(render::scene_key(scene(), camera, Eigen::Vector4f::Zero()), key) << "the background";
}

TEST(Picking, FindsTheNearerFaceFromEitherSideInBothProjections) {
  const MatrixXd V{{0, 0, 0}, {9, 0, 0}, {0, 9, 0}, {0, 0, 1}, {9, 0, 1}, {0, 9, 1}};
  // The two faces are wound in opposite directions, and the upper one lies nearer to the camera
  // with its back to it, so a pick that dropped back faces would return 0.
  const MatrixXi F{{0, 1, 2}, {5, 4, 3}};
  for (const bool orthographic : {true, false}) {
    render::Camera camera;
    camera.orthographic = orthographic;
    camera.align_camera_center(V);
    camera.roll({40, -25});
    camera.zoom_by(1.7);
    const auto hit = unproject_onto_mesh(camera.project({2, 3, 1}), camera, V, F);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->triangle, 1);
    // The weights follow the face's order 5, 4, 3: y = 3 gives 3/9, x = 2 gives 2/9, and the
    // corner at the origin keeps the remaining 4/9.
    EXPECT_TRUE(hit->barycentric.isApprox(Eigen::Vector3d(3, 2, 4) / 9, 1e-9));
    EXPECT_FALSE(unproject_onto_mesh(camera.project({8, 8, 1}), camera, V, F));
  }
}

TEST(ColorMaps, SpanTheFiniteValues) {
  const auto scale = apply_color_map(ColorMap::viridis, Eigen::Vector3d(2.5, std::nan(""), -1));
  // NaN takes no part in the range, and is then coloured like the lowest value.
  EXPECT_EQ(std::pair(scale.min, scale.max), std::pair(-1.0, 2.5));
  EXPECT_EQ(scale.colors.row(0), render::rgb(0xfd, 0xe7, 0x25));
  EXPECT_EQ(scale.colors.row(1), render::rgb(0x44, 0x01, 0x54));
  // Equal values span nothing to divide by, and take the colour at 0.
  EXPECT_EQ(apply_color_map(ColorMap::inferno, Eigen::Vector2d(3, 3)).colors.row(1), color_at(ColorMap::inferno, 0));

  for (const auto& [value, label] : {std::pair(1e-21, "0"),
                                     {0.5, "0.5"},
                                     {-250.04, "-250"},
                                     {1.23456, "1.235"},
                                     {0.000123456, "0.0001235"},
                                     {1234567.0, "1.235e+06"}})
    EXPECT_EQ(widgets::range_label(value), label);
}

TEST(ResultPicture, SmoothsByAreaAndCopesWithoutValues) {
  Mesh3d slab;
  slab.V = MatrixXd{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-3, 0, 0}, {0, 0, -1}};
  slab.F = MatrixXi{{0, 1, 2}, {0, 2, 3}};
  const ResultPicture::Style style{true, true, Attribute::y, ColorMap::parula, 0.5};
  render::Layer layer;
  ResultPicture(slab, style).draw(layer);
  EXPECT_EQ(layer.surface->coloring, render::Surface::Coloring::uniform);
  EXPECT_EQ(layer.surface->V.row(3), Eigen::RowVector3d(-6, 0, -0.1));

  slab.traction_forces = MatrixXd{{1, 8, 0}, {1, 4, 0}};
  const ResultPicture picture(slab, style);
  picture.draw(layer);
  EXPECT_EQ(std::pair(picture.min(), picture.max()), std::pair(0.0, 8.0));
  // Vertex 0 belongs to faces of area 0.5 and 1.5 whose y values are 8 and 4, so it gets (0.5 * 8
  // + 1.5 * 4) / 2 = 5 on a scale from 0 to 8.
  EXPECT_TRUE(layer.surface->colors.row(0).isApprox(color_at(ColorMap::parula, 5.0 / 8)));
  EXPECT_FALSE(layer.show_lines);
}

}  // namespace
}  // namespace florvane
