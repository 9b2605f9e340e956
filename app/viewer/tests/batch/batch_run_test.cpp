#include "viewer/batch_run.hpp"

#include <gmock/gmock.h>
#include <CLI/CLI.hpp>

#include <filesystem>

#include "support/ScratchFolder.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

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
  const std::string other = folder.write("other.json", R"({"settings": {"sigma": 2}})");
  std::filesystem::copy(image, folder.write("blocked", "") + ".png");
  std::filesystem::copy(image, folder / "photo.jpg");

  const std::pair<CommandLine, std::string> cases[] = {
      {{.image_path = folder.write("well.b.tif", "II*")}, "well.b.tif"},
      {{.image_path = folder / "photo.jpg"}, "PNG and TIFF"},
      {{.image_path = folder / "blocked.png"}, "Cannot create the folder"},
      {{.settings_path = broken}, broken},
      {{.settings_path = folder / "missing.json"}, "missing.json"},
      {{.scene_path = broken}, broken},
      {{.begin = 2}, "3 points"},
      {{.settings_path = pillars, .begin = 3}, "run phase 2"},
      {{.scene_path = scene, .begin = 3}, "run phase 2"},
      // Each of these would select no phase and, without a word, write the scene again or an empty one in its place.
      {{.settings_path = other, .scene_path = scene, .begin = 4}, "-s is not taken"},
      {{.begin = 4}, "-f"},
      {{.begin = 3, .end = 1}, "-b 3) after its end (-e 1"},
      {{.begin = -5, .end = 0}, "-b -5 is not a phase"},
      {{.end = 5}, "-e 5 is not a phase"}};
  for (const auto& [options, complaint] : cases) {
    EXPECT_NE(run(options), 0) << complaint;
    EXPECT_THAT(errors, AllOf(HasSubstr(complaint), HasSubstr("were kept")));
    EXPECT_TRUE(test::read_text(scene) == before) << complaint;
  }
}

TEST_F(Batch, AFailedRunWritesNothing) {
  ASSERT_EQ(run({.end = 1}), 0);
  const std::string scene_before = test::read_text(scene), report_before = test::read_text(folder / "well.b/all.svg");
  const auto expect_files_kept = [&] {
    EXPECT_TRUE(test::read_text(scene) == scene_before);
    EXPECT_TRUE(test::read_text(folder / "well.b/all.svg") == report_before);
    EXPECT_THAT(errors, HasSubstr("were kept"));
  };

  // The analysis fails after phases 1 and 2 have succeeded.
  EXPECT_NE(run({.settings_path = folder.write("fine.json", R"({"analysis_settings": {"mesh_size": 1e-6}})")}), 0);
  EXPECT_THAT(errors, HasSubstr("mesh_size"));
  expect_files_kept();

  // Detection finds nothing in a constant picture, and says where and under which settings.
  test::write_png(image, Eigen::MatrixXd::Constant(40, 40, 9));
  EXPECT_NE(run({}), 0);
  EXPECT_THAT(errors, AllOf(HasSubstr("0 were found in " + image), HasSubstr(R"("sigma" 1.5)"),
                            HasSubstr(R"("otsu_multiplier" 0.3)")));
  expect_files_kept();
  test::write_png(image, test::spot_picture(40, 40, Eigen::RowVector3d(20, 20, 0)));
  EXPECT_NE(run({}), 0);
  EXPECT_THAT(errors, HasSubstr("but 1 was found in " + image));
  expect_files_kept();
}

TEST(CommandLine, HelpNamesTheProgramAndPhasesDefaultToAll) {
  CommandLine options;
  const auto parser = command_line_parser(options);
  EXPECT_THAT(parser->help(), StartsWith("viewer"));

  parser->parse("-c cell.png -b 4", true);
  EXPECT_EQ(options.image_path, "cell.png");
  EXPECT_EQ(options.first_phase(), 4);
  EXPECT_EQ(options.last_phase(), 4);
  EXPECT_EQ(CommandLine{}.first_phase(), 1);
  EXPECT_EQ(CommandLine{}.last_phase(), 3);
}

}  // namespace
}  // namespace florvane
