#include "viewer/batch_run.hpp"

#include <gmock/gmock.h>

#include <filesystem>

#include "support/ScratchFolder.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using testing::HasSubstr;

class Batch : public testing::Test {
 protected:
  Batch() { test::write_png(image, test::spot_picture(120, 110, test::hexagonal_sites(9, 9, 12, 10.3), 3)); }

  int run(CommandLine options) {
    if (options.image_path.empty()) options.image_path = image;
    State state;
    testing::internal::CaptureStderr();
    const int status = run_batch(options, state);
    errors = testing::internal::GetCapturedStderr();
    return status;
  }

  State saved_state() const {
    State state;
    EXPECT_TRUE(state.load(scene)) << state.last_error;
    return state;
  }

  test::ScratchFolder folder;
  const std::string image = folder / "well.b.png";
  const std::string scene = folder / "well.b/all.json";
  std::string errors;
};

TEST_F(Batch, DetectsIntoTheImagesFolderAndRewritesASceneUnchanged) {
  ASSERT_EQ(run({.settings_path = folder.write("s.json", R"({"settings": {"sigma": 1.4}})"), .end = 1}), 0) << errors;
  EXPECT_EQ(saved_state().mesh.detected.rows(), 81);

  ASSERT_EQ(run({.scene_path = scene, .begin = 4}), 0) << errors;
  EXPECT_EQ(saved_state().sigma, 1.4f);
  EXPECT_EQ(saved_state().phase_enumeration, 1);
}

TEST_F(Batch, FailuresAreReportedAndKeepTheEarlierScene) {
  ASSERT_EQ(run({.end = 1}), 0);
  const std::string before = test::read_text(scene);
  const std::string broken = folder.write("broken.json", before.substr(0, 999));
  const std::string pillars = folder.write("pillars.json", R"({"analysis_settings": {"image_from_pillars": true}})");
  std::filesystem::copy(image, folder.write("blocked", "") + ".png");

  const std::pair<CommandLine, std::string> cases[] = {
      {{.image_path = folder.write("well.b.tif", "II*")}, "well.b.tif"},
      {{.image_path = folder / "blocked.png"}, "Cannot create the folder"},
      {{.settings_path = broken}, broken},
      {{.settings_path = folder / "missing.json"}, "missing.json"},
      {{.scene_path = broken}, broken},
      {{.begin = 2}, "3 points"},
      {{.settings_path = pillars, .begin = 3}, "lattice"}};
  for (const auto& [options, complaint] : cases) {
    EXPECT_NE(run(options), 0) << complaint;
    EXPECT_THAT(errors, HasSubstr(complaint));
    EXPECT_TRUE(test::read_text(scene) == before) << complaint;
  }
}

TEST_F(Batch, AFailedPhaseLeavesTheResultOfTheOneBefore) {
  test::write_png(image, Eigen::MatrixXd::Constant(40, 40, 9));
  EXPECT_NE(run({}), 0);
  EXPECT_EQ(saved_state().phase_enumeration, 1);
  EXPECT_EQ(saved_state().mesh.detected.size(), 0);
  EXPECT_EQ(run({.end = 1}), 0);
}

}  // namespace
}  // namespace florvane
