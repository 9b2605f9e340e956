/*
 * Runs the batch phases on a small phantom picture and checks the saved results against known
 * tractions, against runs split into stages, and under settings that must be refused. Every run
 * starts from a new `State`, so one stage reaches the next only through the scene file in the
 * scratch folder. Tests therefore have to run phase 1 before any later phase.
 */
#include <gmock/gmock.h>

#include <filesystem>

#include "geometry/polygon.hpp"
#include "support/ScratchFolder.hpp"
#include "viewer/batch_run.hpp"

namespace florvane {
namespace {

using nlohmann::json;

const std::string phantom = PROJECT_DIR "/data/small";

class ImageToForces : public testing::Test {
 protected:
  // The picture is copied because results go into a folder beside the image, which would otherwise
  // be the source data's.
  ImageToForces() { std::filesystem::copy(phantom + ".png", folder / "small.png"); }

  int run(const std::string& settings, int begin, int end) const {
    State state;
    return run_batch({.image_path = folder / "small.png",
                      .settings_path = settings,
                      .scene_path = begin > 1 ? scene : "",
                      .begin = begin,
                      .end = end},
                     state);
  }

  // The inner braces nest one pair as an object: "nu" and 0.5 give {"analysis_settings": {"nu":
  // 0.5}}.
  std::string with_setting(const std::string& key, const json& value) const {
    return folder.write("settings.json", json{{"analysis_settings", {{key, value}}}}.dump());
  }

  /// The hull is computed on loading only, and with it the boundary.
  json saved_without_hull() const {
    json saved = json::parse(test::read_text(scene));
    saved.erase("hull");
    saved["mesh"].erase("boundary");
    return saved;
  }

  Mesh3d saved_analysis() const {
    State state;
    // A fatal assertion cannot be used here, since it needs a function that returns void.
    EXPECT_TRUE(state.load(scene)) << state.last_error;
    return state.analysis;
  }

  test::ScratchFolder folder;
  const std::string scene = folder / "small/all.json";
};

Eigen::Vector2d to_vector(const json& pair) { return {pair[0].get<double>(), pair[1].get<double>()}; }

/// The phantom was pulled by Gaussian patches of traction. `at` is in pixels.
Eigen::Vector2d true_traction(const json& truth, const Eigen::Vector2d& at) {
  const double width = truth["adhesion_width"];
  Eigen::Vector2d sum = Eigen::Vector2d::Zero();
  for (std::size_t i = 0; i < truth["adhesion_centres"].size(); ++i) {
    // Distance is counted in patch widths: one width from a centre, a patch still gives exp(-1/2),
    // about 0.61 of its peak.
    const double distance = (at - to_vector(truth["adhesion_centres"][i])).norm() / width;
    sum += std::exp(-distance * distance / 2) * to_vector(truth["adhesion_peaks"][i]);
  }
  return sum;
}

TEST_F(ImageToForces, FindsTheForceOfEveryAdhesion) {
  ASSERT_EQ(run(phantom + ".settings.json", 1, 3), 0);
  const Mesh3d slab = saved_analysis();
  const json truth = json::parse(test::read_text(phantom + ".truth.json"));
  // At 2.5 widths a patch has fallen to about 4 % of its peak, so the circle takes in nearly all
  // its force.
  const double radius = 2.5 * truth["adhesion_width"].get<double>();

  for (const json& adhesion : truth["adhesion_centres"]) {
    Eigen::Vector2d found = Eigen::Vector2d::Zero(), exact = Eigen::Vector2d::Zero();
    for (int f = 0; f < slab.F.rows(); ++f) {
      // Dividing by the scaling turns the mesh's lengths back into pixels, the unit of the truth's
      // centres and width.
      const Eigen::MatrixXd corners = slab.V(slab.F.row(f), Eigen::all) / truth["scaling"].get<double>();
      const Eigen::Vector3d centre = corners.colwise().mean();
      if (centre.z() != 0 || (centre.head<2>() - to_vector(adhesion)).norm() > radius) continue;
      // Both sums use the same signed area, so a face's orientation cannot make them differ in
      // sign.
      found += geometry::signed_area(corners) * slab.traction_forces.row(f).head<2>();
      exact += geometry::signed_area(corners) * true_traction(truth, centre.head<2>());
    }
    // In so small a picture the rim, which counts as at rest, has moved too, and all forces come out low: the
    // worst by 8 to 10.5 %, over a dozen phantoms and meshes.
    EXPECT_LT((found - exact).norm(), 0.12 * exact.norm()) << adhesion;
  }
  EXPECT_THAT(test::read_text(folder / "small/all.svg"), testing::HasSubstr("Bad regions: "));
}

TEST_F(ImageToForces, StagedRunsEqualOneRunAndRewritingLosesNothing) {
  for (const auto& [key, value] : {std::pair<std::string, json>{"mesh_size", 0.8}, {"image_from_pillars", true}}) {
    SCOPED_TRACE(key);
    const std::string settings = with_setting(key, value);
    ASSERT_EQ(run(settings, 1, 3), 0);
    const json whole = saved_without_hull();
    const Mesh3d expected = saved_analysis();
    // Phase 4 alone loads the scene and writes it again, which must change nothing.
    ASSERT_EQ(run("", 4, 4), 0);
    EXPECT_TRUE(saved_without_hull() == whole);

    for (const int phase : {1, 2, 3}) ASSERT_EQ(run(settings, phase, phase), 0);
    EXPECT_TRUE(saved_without_hull()["mesh"] == whole["mesh"]);
    // The row counts are asserted first because `isApprox` needs matrices of equal size.
    ASSERT_EQ(saved_analysis().V.rows(), expected.V.rows());
    EXPECT_TRUE(saved_analysis().traction_forces.isApprox(expected.traction_forces, 1e-6));
  }
}

TEST_F(ImageToForces, BadAnalysisSettingsAreRefusedBeforeAnythingIsOverwritten) {
  // A thickness of 0 passes here because only phase 1 runs; the same value is refused below, where
  // the run goes on to the analysis.
  ASSERT_EQ(run(with_setting("thickness", 0), 1, 1), 0);
  const std::string before = test::read_text(scene);
  // 0.49999999 is refused as 0.5 because single precision rounds it there: floats just below 0.5
  // lie about 3e-8 apart, and it is only 1e-8 away.
  const std::tuple<std::string, json, std::string> cases[] = {
      {"formulation", "NeoHookian", ""},
      {"formulation", "Ogden", ""},
      {"thickness", 0, ""},
      {"formulation", "IncompressibleLinearElasticity", "not stable"},
      {"nu", 0.5, ""},
      {"nu", 0.491, "must be at most 0.49, but is 0.491: nearer 0.5 the slab's linear elements lock"},
      {"nu", 0.49999999, "but is 0.49999999, held as 0.5"},
      {"mesh_gradation", 0.9999999999, "must be at least 1, but is 0.9999999999\n"},  // A double, held as written.
      {"E", 1e-30, "must be at least 0.001, but is 1e-30"},
      {"scaling", 0, ""},
      {"E", -1, ""}};
  for (const auto& [key, value, reason] : cases) {
    testing::internal::CaptureStderr();
    EXPECT_NE(run(with_setting(key, value), 1, 3), 0);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_THAT(message, testing::HasSubstr('"' + key + '"'));
    EXPECT_THAT(message, testing::HasSubstr(reason));
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole scenes.
    EXPECT_TRUE(test::read_text(scene) == before) << key;
  }
}

}  // namespace
}  // namespace florvane
