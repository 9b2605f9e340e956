#include "viewer/batch_run.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <CLI/CLI.hpp>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "florvane/judgement_steps.hpp"
#include "support/ScratchFolder.hpp"
#include "support/pictures.hpp"

namespace florvane {
namespace {

using nlohmann::json;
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
      {{.scene_path = scene, .begin = 4, .refusals_as_warnings = true}, "--refusals-as-warnings is not taken"},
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
  EXPECT_NE(run({.settings_path = folder.write("thin.json", R"({"analysis_settings": {"thickness": 1e-4}})")}), 0);
  EXPECT_THAT(errors, HasSubstr("\"thickness\""));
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

  // The report cannot be written, once the scene could be.
  test::write_png(image, test::spot_picture(120, 110, test::hexagonal_sites(9, 9, 12, 10.3), 3));
  std::filesystem::remove(folder / "well.b/all.svg");
  std::filesystem::create_directory(folder / "well.b/all.svg");
  EXPECT_NE(run({.settings_path = folder.write("other.json", R"({"settings": {"sigma": 1.4}})"), .end = 1}), 0);
  EXPECT_THAT(errors, AllOf(HasSubstr("well.b/all.svg: Is a directory"), HasSubstr("were kept")));
  EXPECT_TRUE(test::read_text(scene) == scene_before);
  EXPECT_EQ(std::ranges::distance(std::filesystem::directory_iterator(folder / "well.b")), 2) << "no litter";

  // Only the scene cannot be written, where there was none before.
  std::filesystem::remove_all(folder / "well.b");
  std::filesystem::create_directories(folder / "well.b/all.json/taken");
  EXPECT_NE(run({.end = 1}), 0);
  EXPECT_THAT(errors, HasSubstr("all.svg is new, but no scene was written"));
}

TEST_F(Batch, WhereNoiseAloneMovedTheMarkersTheSceneAndTheReportSaySo) {
  // No cell pulls the lattice of the picture: all that the markers moved is the noise of their places.
  testing::internal::CaptureStdout();
  const int status = run({});
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << errors;
  EXPECT_THAT(printed, HasSubstr("Caution: The markers' displacements stand little above the noise"));
  const std::string notice = saved_state().analysis.notice;
  EXPECT_THAT(notice, HasSubstr("forces from displacements within it are noise"));
  EXPECT_THAT(test::read_text(folder / "well.b/all.svg"), HasSubstr("Caution: The markers' displacements"));
}

/// A scene is trusted only as far as what it holds bears out its phase and its image. Scenes that the program wrote
/// pass: see ImageToForces.StagedRunsEqualOneRunAndRewritingLosesNothing.
TEST_F(Batch, ScenesAreCheckedAgainstTheirPhaseAndImage) {
  ASSERT_EQ(run({.end = 2}), 0) << errors;
  const json relaxed = json::parse(test::read_text(scene));
  ASSERT_EQ(run({.end = 1}), 0) << errors;
  const json detected = json::parse(test::read_text(scene));
  const std::string before = test::read_text(scene);
  const auto write = [&](const std::string& name, json content, const std::string& where, const json& value) {
    content[json::json_pointer(where)] = value;
    return folder.write(name, content.dump());
  };
  json elsewhere = detected;
  for (const char* key : {"detected", "moved", "points"}) elsewhere["mesh"][key]["data"][0] = 400.0;
  json rim_moved = relaxed;  // relaxed before the rim rested where it was detected, with a rim marker moved by hand
  const int rim_marker = rim_moved["mesh"]["boundary"]["data"][0];
  for (const char* key : {"moved", "points"})
    rim_moved["mesh"][key]["data"][rim_marker] = 3.0 + rim_moved["mesh"][key]["data"][rim_marker].get<double>();
  // Points added by hand at one place, which no fit puts against the image's light.
  json coincident = relaxed;
  for (const char* key : {"detected", "moved", "points"})
    for (json& entry : coincident["mesh"][key]["data"]) entry = 50.0;
  for (json& amplitude : coincident["mesh"]["params"]["A"]) amplitude = 0.0;

  const std::pair<CommandLine, std::string> cases[] = {
      {{.scene_path = write("relabelled.json", detected, "/phase/phase_enumeration", 3), .begin = 3},
       "holds none, though it was saved in phase 3"},
      {{.scene_path = folder.write("rim_moved.json", rim_moved.dump()), .begin = 3},
       "holds none, though it was saved in phase 3"},
      {{.scene_path = folder / "rim_moved.json", .begin = 4}, "holds no relaxed lattice"},
      {{.scene_path = write("unanalysed.json", relaxed, "/phase/phase_enumeration", 4), .begin = 4},
       "holds no analysis"},
      {{.scene_path = write("unrelaxed.json", detected, "/phase/phase_enumeration", 3), .begin = 4},
       "holds no relaxed lattice"},
      {{.scene_path = write("seventh.json", detected, "/phase/phase_enumeration", 7), .begin = 4},
       R"("phase_enumeration" must be from 0 to 4, but is 7)"},
      {{.scene_path = folder.write("elsewhere.json", elsewhere.dump()), .begin = 2}, "as in an image of 400 x 9"},
      {{.scene_path = folder / "elsewhere.json", .begin = 2}, "but the image is 120 x 110 pixels"},
      {{.scene_path = folder.write("coincident.json", coincident.dump()), .begin = 3},
       "have corners detected at one place, such as triangle 0"}};
  for (const auto& [options, complaint] : cases) {
    EXPECT_NE(run(options), 0) << complaint;
    EXPECT_THAT(errors, AllOf(HasSubstr(complaint), HasSubstr("were kept")));
    EXPECT_TRUE(test::read_text(scene) == before) << complaint;
  }
}

TEST_F(Batch, AnEarlierVersionsSceneIsJudgedAndRelaxedAgain) {
  ASSERT_EQ(run({.end = 2}), 0) << errors;
  // A speck beside a marker of the inner ring, which an earlier version took as a measurement; it rests where the
  // measured markers around it put it, not where it lies.
  State earlier = saved_state();
  const Eigen::VectorXi rim = earlier.mesh.rim();
  int spoilt = -1;
  for (const int vertex : earlier.outer_rings())
    if (std::ranges::find(rim, vertex) == rim.end() && spoilt < 0) spoilt = vertex;
  ASSERT_GE(spoilt, 0);
  const Eigen::RowVector3d site = earlier.mesh.detected.row(spoilt), pull(2.5, 1, 0);
  earlier.mesh.detected.row(spoilt) += pull;
  earlier.mesh.moved.row(spoilt) = earlier.mesh.points.row(spoilt) = earlier.mesh.detected.row(spoilt);
  json scene_file = json::parse(earlier.scene_text());
  scene_file["mesh"].erase("verdicts");
  const std::string path = folder.write("earlier.json", scene_file.dump());

  testing::internal::CaptureStdout();
  const int status = run({.scene_path = path, .begin = 3});
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0) << errors;
  EXPECT_THAT(log, AllOf(HasSubstr("The scene " + path + " was written by an earlier version"),
                         HasSubstr("its lattice was relaxed again under them")));
  const State analysed = saved_state();
  EXPECT_EQ(analysed.mesh.verdicts.at(spoilt), Verdict::speck);
  EXPECT_TRUE(analysed.is_relaxed());
  EXPECT_LT((analysed.mesh.points.row(spoilt) - site).norm(), 0.1 * pull.norm());
}

TEST_F(Batch, AnEarlierVersionsSceneIsBroughtWhereAFreshRunPutsItWhicheverRoadLoadsIt) {
  // The edge cuts the markers of two sides, which an earlier version took as measurements.
  test::write_png(image, test::spot_picture(114, 104, test::hexagonal_sites(9, 9, 12, 3), 3));
  const std::string pillars = folder.write("pillars.json", R"({"analysis_settings": {"image_from_pillars": true}})");
  ASSERT_EQ(run({.settings_path = pillars}), 0) << errors;
  const State fresh = saved_state();
  ASSERT_GT(fresh.mesh.vertices_judged(Verdict::cut_by_edge).size(), 8);

  State earlier = fresh;
  for (Verdict& verdict : earlier.mesh.verdicts)
    if (verdict == Verdict::cut_by_edge) verdict = Verdict::measured;
  earlier.final_relax();
  // Its forces came from those displacements; this version refuses the strain that they give the outer rings.
  earlier.analysis.traction_forces.array() += 1;
  earlier.phase_enumeration = 4;
  json scene_file = json::parse(earlier.scene_text());
  scene_file["mesh"].erase("verdicts");
  const std::string path = folder.write("earlier.json", scene_file.dump());

  // The window's road: the image, then the scene.
  State opened;
  ASSERT_TRUE(opened.load_image(image));
  ASSERT_TRUE(opened.load(path)) << opened.last_error;
  EXPECT_EQ(opened.mesh.verdicts, fresh.mesh.verdicts);
  EXPECT_LT((opened.mesh.points - fresh.mesh.points).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_FALSE(opened.analysis.analysed());
  EXPECT_EQ(opened.phase_enumeration, 3);
  EXPECT_THAT(opened.load_notice, AllOf(HasSubstr("The scene " + path + " was written by an earlier version"),
                                        HasSubstr("its lattice was relaxed again under them"),
                                        HasSubstr("its analysis, made under verdicts of its own, was set aside")));
  opened.analyze_3d_mesh();
  EXPECT_LT((opened.analysis.traction_forces - fresh.analysis.traction_forces).cwiseAbs().maxCoeff(), 1e-12);

  // Without the image, detection's verdicts cannot be given, and the notice says so.
  State without_image;
  ASSERT_TRUE(without_image.load(path)) << without_image.last_error;
  EXPECT_EQ(without_image.mesh.vertices_judged(Verdict::cut_by_edge).size(), 0);
  EXPECT_THAT(without_image.load_notice, HasSubstr("without its image, which was not open: no marker was judged"));

  // The batch's road, which would not write it again without its analysis.
  EXPECT_NE(run({.scene_path = path, .begin = 4}), 0);
  EXPECT_THAT(errors, HasSubstr("would be written again without it: run phase 3 on it (-b 3)"));
  ASSERT_EQ(run({.settings_path = pillars, .scene_path = path, .begin = 3}), 0) << errors;
  const State analysed = saved_state();
  ASSERT_EQ(analysed.analysis.traction_forces.rows(), fresh.analysis.traction_forces.rows());
  EXPECT_EQ(analysed.mesh.verdicts, fresh.mesh.verdicts);
  EXPECT_LT((analysed.mesh.points - fresh.mesh.points).cwiseAbs().maxCoeff(), 1e-9);
  EXPECT_LT((analysed.analysis.traction_forces - fresh.analysis.traction_forces).cwiseAbs().maxCoeff(), 1e-12);
}

TEST_F(Batch, NothingToMeasureIsRefused) {
  // Every marker of a lattice of 4 x 4 lies on its rim or on the ring inside, which count as not displaced.
  test::write_png(image, test::spot_picture(70, 60, test::hexagonal_sites(4, 4, 12, 15), 3));
  EXPECT_NE(run({}), 0);
  EXPECT_THAT(errors, AllOf(HasSubstr("16 markers were found in " + image), HasSubstr("none of them has six"),
                            HasSubstr("were kept")));
  EXPECT_FALSE(std::filesystem::exists(folder / "well.b")) << "the run leaves no folder of its own";

  ASSERT_EQ(run({.end = 1}), 0) << errors;
  const std::string before = test::read_text(scene);
  EXPECT_NE(run({.scene_path = scene, .begin = 2}), 0);
  EXPECT_THAT(errors, HasSubstr("the scene " + scene + " holds 16 markers, but none"));
  State relaxed = saved_state();
  relaxed.untangle();
  relaxed.final_relax();
  ASSERT_TRUE(relaxed.save(folder / "relaxed", true));
  EXPECT_NE(run({.scene_path = folder / "relaxed.json", .begin = 3}), 0);
  EXPECT_THAT(errors, AllOf(HasSubstr("relaxed.json holds"), HasSubstr("markers, but none")));
  EXPECT_TRUE(test::read_text(scene) == before);

  // Markers that relaxation moves, none of which is a measurement, would give forces of exactly 0.
  test::write_png(image, test::spot_picture(120, 110, test::hexagonal_sites(9, 9, 12, 10.3), 3));
  ASSERT_EQ(run({.end = 2}), 0) << errors;
  State unmeasured = saved_state();
  for (const int vertex : unmeasured.measurable_markers()) unmeasured.mesh.verdicts[vertex] = Verdict::speck;
  ASSERT_TRUE(unmeasured.save(folder / "unmeasured", true));
  EXPECT_NE(run({.scene_path = folder / "unmeasured.json", .begin = 3}), 0);
  EXPECT_THAT(errors, AllOf(HasSubstr("unmeasured.json holds 81 markers, but none of the"),
                            HasSubstr("is a measurement"), HasSubstr("were kept")));
  // Nor are such forces a result with the refusals of the image taken as warnings.
  EXPECT_NE(run({.scene_path = folder / "unmeasured.json", .begin = 3, .refusals_as_warnings = true}), 0);
  EXPECT_THAT(errors, HasSubstr("is a measurement"));
}

TEST_F(Batch, ACellWhosePullReachesTheOuterRingsIsRefused) {
  const Eigen::MatrixXd rest = test::hexagonal_sites(16, 16, 12, 12);
  const auto picture_pulled_to = [&](const Eigen::RowVector2d& centre) {
    Eigen::MatrixXd pulled = rest;
    for (auto point : pulled.rowwise()) {
      const Eigen::RowVector2d towards = centre - point.head<2>();
      point.head<2>() += 3 / 20.0 * towards * std::exp(-towards.squaredNorm() / (2 * 20 * 20));
    }
    test::write_png(image, test::spot_picture(212, 182, pulled, 3));
  };
  picture_pulled_to({105, 90});
  ASSERT_EQ(run({.end = 2}), 0) << errors;
  const std::string before = test::read_text(scene);

  picture_pulled_to({105, 30});
  EXPECT_NE(run({}), 0);
  EXPECT_THAT(errors, AllOf(HasSubstr("which count as not displaced, are strained near"),
                            HasSubstr("image more of the lattice around the cell"), HasSubstr("were kept")));
  EXPECT_TRUE(test::read_text(scene) == before);

  // Taken as a warning, the refusal goes into the scene and the report, where a ring marks its place, and the
  // analysis, which judges the rim again, runs on.
  const std::string refusal = errors.substr(0, errors.find('\n'));
  ASSERT_EQ(run({.refusals_as_warnings = true}), 0) << errors;
  EXPECT_THAT(errors, HasSubstr("Warning: the refusal was set aside"));
  const State warned = saved_state();
  EXPECT_TRUE(warned.refusals_as_warnings);
  EXPECT_EQ(warned.phase_enumeration, 4);
  ASSERT_EQ(warned.warnings.size(), 1);
  EXPECT_EQ(warned.warnings[0].step, "lattice");
  EXPECT_EQ(warned.warnings[0].message, refusal);
  const auto place = place_named(refusal);
  ASSERT_TRUE(place);
  const std::string report = test::read_text(folder / "well.b/all.svg");
  EXPECT_THAT(report, HasSubstr(fmt::format(R"(<circle cx="{}" cy="{}")", static_cast<int>((place->x() - 0.5) * 2),
                                            static_cast<int>((place->y() - 0.5) * 2))));
  EXPECT_THAT(report, HasSubstr("Warning 1: "));

  // The analysis of that scene alone keeps the warning, as the settings in the scene say; a run that refuses, as
  // without them, keeps the scene.
  ASSERT_EQ(run({.settings_path = folder.write("warn.json", R"({"settings": {"refusals_as_warnings": true}})"),
                 .scene_path = scene,
                 .begin = 3}),
            0)
      << errors;
  EXPECT_EQ(saved_state().warnings, warned.warnings);
  const std::string warned_scene = test::read_text(scene);
  EXPECT_NE(run({.scene_path = scene, .begin = 3}), 0);
  EXPECT_THAT(errors, HasSubstr("are strained near"));
  EXPECT_TRUE(test::read_text(scene) == warned_scene);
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

  // An empty path would otherwise stand for none, and the defaults be taken without a word.
  for (const char* option : {"-s", "-f", "-i"}) {
    const char* arguments[] = {"viewer", "-c", option, ""};
    EXPECT_THROW(command_line_parser(options)->parse(4, arguments), CLI::ValidationError) << option;
  }
}

}  // namespace
}  // namespace florvane
