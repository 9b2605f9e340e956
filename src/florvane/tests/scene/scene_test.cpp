#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "florvane/State.hpp"
#include "florvane/judgements/picture.hpp"
#include "florvane/utils/assertion.hpp"
#include "florvane/utils/files.hpp"
#include "florvane/utils/json_matrix.hpp"
#include "florvane/utils/library_aborts.hpp"
#include "support/ScratchFolder.hpp"
#include "support/pictures.hpp"

namespace florvane::test {
/// While set, every lock fails, as on a file system that has none.
bool locks_fail = false;
/// While not 0, this signal arrives just after each file that is renamed.
int signal_after_rename = 0;
}  // namespace florvane::test

// Stands in for the C library's, for the saves.
extern "C" int rename(const char* from, const char* to) noexcept {
  const int result = static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
  if (result == 0 && florvane::test::signal_after_rename != 0) std::raise(florvane::test::signal_after_rename);
  return result;
}

// Stands in for the C library's, for the saves and the tests.
extern "C" int flock(int file, int operation) noexcept {
  if (florvane::test::locks_fail) {
    errno = ENOLCK;
    return -1;
  }
  return static_cast<int>(syscall(SYS_flock, file, operation));
}

namespace florvane {
namespace {

using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

State analysed_state(bool pillars) {
  State state;
  DetectionParams statistics;
  for (int i = 0; i < 12; ++i) statistics.push_back_const(0.1 * i);
  statistics.pval_Ar[3] = std::nan("");
  state.mesh.detect_vertices(test::hexagonal_sites(4, 3, 10, 5), statistics);
  state.mesh.points(5, 0) += 0.25;
  state.mesh.moved(6, 1) -= 0.5;
  state.compute_hull();

  state.phase_enumeration = 4;
  state.sigma = 2;
  state.E = 7;
  state.mmg_options.hgrad = 1.3;
  state.image_from_pillars = pillars;
  state.analysis.V = 0.2 * state.mesh.points;
  if (!pillars) state.analysis.F = state.mesh.triangles;
  state.analysis.displacement = state.mesh.displacement();
  state.analysis.traction_forces.setRandom(pillars ? 12 : state.analysis.F.rows(), 3);
  state.analysis.simulation_output = {{"num_dofs", 36}};
  return state;
}

class Scene : public testing::Test {
 protected:
  std::string text_of(State state) {
    EXPECT_TRUE(state.save(folder / "copy", true));
    return test::read_text(folder / "copy.json");
  }

  test::ScratchFolder folder;
};

TEST(Verdicts, EachReadsBackFromItsNameAndEachLeftOutOneSaysWhyAndWhatMendsIt) {
  std::set<std::string_view> names;
  for (const VerdictWords& row : verdict_table) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "a scene could not tell two verdicts apart";
    EXPECT_EQ(verdict_from_name(row.name), row.verdict);
    EXPECT_EQ(is_measurement(row.verdict), !row.left_out);
    EXPECT_FALSE(row.counted_as.empty());
    EXPECT_EQ(row.reason.empty(), !row.left_out) << "the window's tooltip says why a marker is left out";
    EXPECT_EQ(row.remedy.empty(), !row.left_out) << "the refusal of a gap says what mends each cause";
  }
}

TEST(Settings, TakeTheirDefaultsWhereAFileIsSilent) {
  Settings settings;
  settings.load_settings(json{{"phase", {{"phase_enumeration", 2}}}, {"analysis_settings", {{"E", 10}}}});
  settings.load_settings(json{{"settings", {{"sigma", 2}, {"lloyd_iterations", 3.0}, {"other", 1}}}});
  EXPECT_EQ(settings.detection_settings_json().dump(),
            R"({"energy_variation_from_mean":2.0,"lloyd_iterations":3,"otsu_multiplier":0.30000001192092896,)"
            R"("perm_possibilities":15,"refusals_as_warnings":false,"sigma":2.0})");
  EXPECT_EQ(settings.phase_enumeration, 0);
  EXPECT_EQ(settings.E, 13.578f);
  EXPECT_EQ(settings.mmg_options.hgrad, 1.2);
}

TEST_F(Scene, UnknownSettingsAreWarnedOfAndTheRestIsTaken) {
  const std::string path = folder.write("settings.json", R"({"settings": {"sigma": 2, "thickness": 40},
      "analysis_settings": {"thicknes": 40, "E": 5}, "analysis": {}})");
  Settings settings;
  testing::internal::CaptureStderr();
  settings.load_settings(path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: the settings " + path +
                R"( have no group "analysis"; it is ignored)"
                "\n"
                "Warning: in the settings " +
                path +
                R"(, "analysis_settings" has no key "thicknes", which is ignored)"
                "\n"
                "Warning: in the settings " +
                path +
                R"(, "settings" has no key "thickness", which is ignored: it belongs )"
                R"(in "analysis_settings")"
                "\n");
  EXPECT_EQ(settings.sigma, 2.0f);
  EXPECT_EQ(settings.E, 5.0f);
  EXPECT_EQ(settings.thickness, 30.0f);

  // Nor does a file that the program wrote warn of anything.
  const std::string written =
      folder.write("written.json", json{{"phase", settings.phase_json()},
                                        {"settings", settings.detection_settings_json()},
                                        {"analysis_settings", settings.analysis_settings_json()}}
                                       .dump());
  testing::internal::CaptureStderr();
  settings.load_settings(written);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Scene, RepeatedKeysAndGroupsAreWarnedOf) {
  const std::string path = folder.write("settings.json", R"({"analysis_settings": {"nu": 0.3, "E": 5, "nu": 0.4},
      "settings": {"sigma": 2}, "analysis_settings": {"thickness": 40, "thickness": 50, "thickness": 60},
      "settings": {"sigma": 3}, "settings": {"sigma": 4}})");
  Settings settings;
  testing::internal::CaptureStderr();
  settings.load_settings(path);
  const std::string in_group = "Warning: in the settings " + path + ", ";
  const std::string group = "Warning: the settings " + path + R"( hold the group ")";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            in_group +
                R"("analysis_settings" holds the key "nu" more than once; only the last value is taken)"
                "\n" +
                group +
                R"(analysis_settings" more than once; only the last is taken, and the keys of the others )"
                "are ignored\n" +
                in_group +
                R"("analysis_settings" holds the key "thickness" more than once; only the last value is )"
                "taken\n" +
                group +
                R"(settings" more than once; only the last is taken, and the keys of the others are ignored)"
                "\n");
  // As json has it, the last of each is taken.
  EXPECT_EQ(settings.thickness, 60.0f);
  EXPECT_EQ(settings.E, 13.578f);
  EXPECT_EQ(settings.sigma, 4.0f);

  // A pipe can be read once only, and its writer is gone by the time that the warnings are looked for.
  const std::string pipe = folder / "pipe.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(pipe) << R"({"settings": {"sigma": 2, "sigma": 3}})"; });
  alarm(20);  // a second read would wait for another writer for ever
  testing::internal::CaptureStderr();
  settings.load_settings(pipe);
  alarm(0);
  writer.join();
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(R"("settings" holds the key "sigma" more than once)"));
  EXPECT_EQ(settings.sigma, 3.0f);
}

TEST_F(Scene, BadSettingsNameTheFileAndTheKey) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"settings": {"sigma": )", "it ends in the middle of its JSON, at line 1: the file was cut short"},
      {"{\n  \"settings\": {\"sigma\": 2,\n", "at line 3: the file was cut short"},
      {" \n", "it is empty"},
      {"{\"settings\":\n  {\"sigma\": x}}", "it is not valid JSON at line 2, column 13: syntax error"},
      {R"([1])", "expected an object"},
      {std::string(200000, '[') + std::string(200000, ']'), "nested too deeply"},
      {R"({"settings": null})", "\"settings\""},
      {R"({"settings": {"sigma": "2"}})", "\"sigma\" must be a number"},
      {R"({"settings": {"sigma": 2}, "analysis_settings": {"E": 1e300}})", "\"E\" is out of range: 1e+300"},
      {R"({"analysis_settings": {"scaling": 1e-300}})", "\"scaling\" is out of range: 1e-300"},
      {R"({"settings": {"lloyd_iterations": 2.5}})", "\"lloyd_iterations\" must be a whole number, but is 2.5"},
      {R"({"settings": {"sigma": 2}} {"settings": {"sigma": 3}})", "expected end of input"},
      {R"({"analysis_settings": {"relative_threshold": 1}})", "\"relative_threshold\" must be true or false, but is 1"},
      {R"({"analysis_settings": {"formulation": 3}})", "\"formulation\" must be a text, but is 3"},
      {R"({"analysis_settings": {"formulation": [")" + std::string(100, 'x') + R"("]}})", "but is [\"xxx"}};
  for (const auto& [text, complaint] : cases) {
    Settings settings;
    const std::string path = folder.write("settings.json", text);
    EXPECT_THAT([&] { settings.load_settings(path); },
                ThrowsMessage<std::runtime_error>(AllOf(HasSubstr(path), HasSubstr(complaint))));
    EXPECT_EQ(settings.sigma, 1.5f);
  }
}

TEST_F(Scene, MatricesAreColumnMajorAndEmptyOnesHaveNoShape) {
  json record;
  write_json_mat(Eigen::MatrixXi{{1, 2, 3}, {4, 5, 6}}, record);
  EXPECT_EQ(record.dump(), R"({"cols":3,"data":[1,4,2,5,3,6],"rows":2})");

  const json scene = json::parse(text_of(State()));
  EXPECT_EQ(scene["mesh"]["boundary"].dump(), R"({"cols":0,"data":[],"rows":0})");
  EXPECT_EQ(scene["analysis"], json::object());
  EXPECT_FALSE(scene["analysis_settings"].contains("simulation_output"));
}

TEST_F(Scene, AnEarlySceneKeepsTheAnalysisSettingsAndLoadingChangesNoneThatItLacks) {
  State early = analysed_state(false);
  early.analysis.clear();
  early.phase_enumeration = 1;
  early.scaling = 0.15f;
  early.E = 5;
  EXPECT_TRUE(early.save(folder / "early", true));
  State state;
  ASSERT_TRUE(state.load(folder / "early.json")) << state.last_error;
  EXPECT_EQ(std::pair(state.scaling, state.E), std::pair(0.15f, 5.0f));

  // A file written before the analysis settings were kept in every scene, or any warnings.
  json scene = json::parse(test::read_text(folder / "early.json"));
  scene.erase("analysis_settings");
  scene.erase("warnings");
  scene["settings"].erase("otsu_multiplier");
  state.otsu_multiplier = 0.7f;
  ASSERT_TRUE(state.load(folder.write("older.json", scene.dump())));
  EXPECT_EQ(std::tuple(state.scaling, state.E, state.otsu_multiplier, state.sigma),
            std::tuple(0.15f, 5.0f, 0.7f, 2.0f));

  // Such a setting keeps the value that a settings file gave, and so the text that a refusal quotes.
  state.load_settings(folder.write("settings.json", R"({"analysis_settings": {"nu": 0.49999999}})"));
  scene["analysis_settings"] = {{"E", 5}};
  ASSERT_TRUE(state.load(folder.write("without_nu.json", scene.dump())));
  EXPECT_THAT([&] { state.check_analysis_settings(); },
              ThrowsMessage<std::invalid_argument>(HasSubstr("but is 0.49999999, held as 0.5")));
}

TEST_F(Scene, LoadingReplacesEverythingAndSavingAgainLosesNothing) {
  State without_triangles = analysed_state(false), meshed = without_triangles;
  without_triangles.mesh.triangles.resize(0, 3);
  without_triangles.mesh.rebuild_connectivity();
  without_triangles.analysis.clear();
  meshed.analysis.traction_forces.resize(0, 0);

  State warned = analysed_state(false);
  warned.warnings = {{"lattice", "The rings are strained near (3, 4) \"here\""}, {"analysis", "Gaps <&>"}};
  warned.analysis.notice = "The markers' displacements stand little above the noise \"of\" their places";

  for (const State& saved : {analysed_state(false), analysed_state(true), meshed, without_triangles, State(), warned}) {
    const std::string text = text_of(saved);
    State state = analysed_state(false);
    state.analysis.T.setZero(1, 4);
    state.mesh.verdicts.assign(99, Verdict::speck);
    state.warnings = {{"detection", "interlaced"}};
    state.analysis.notice = "of another slab";
    ASSERT_TRUE(state.load(folder / "copy.json")) << state.last_error;
    EXPECT_EQ(text_of(state), text);
    EXPECT_EQ(state.analysis.T.size(), 0);
    EXPECT_EQ(state.mesh.verdicts, saved.mesh.verdicts);
    EXPECT_EQ(std::ssize(state.mesh.vertex_to_tri), saved.mesh.points.rows());
  }
}

TEST_F(Scene, ADamagedFileIsRefusedAndChangesNothing) {
  const json good = json::parse(text_of(analysed_state(false)));
  const json one_row = {{"rows", 1}, {"cols", 3}, {"data", {0, 0, 0}}};
  const std::tuple<std::string, json, std::string> damage[] = {
      {"/mesh", json::object(), "\"detected\" is missing"},
      {"/mesh/points/rows", 13, "\"points\""},
      {"/mesh/points/data/0", nullptr, "finite"},
      {"/mesh/moved", one_row, "\"moved\""},
      {"/mesh/triangles/data/0", 12, "\"triangles\""},
      {"/mesh/triangles/data/0", 1e12, "integer"},
      {"/mesh/params/std_x", {1, 2}, "\"std_x\""},
      {"/analysis/F/data/1", -1, "\"F\""},
      {"/mesh/triangles/data/0", good["mesh"]["triangles"]["data"][good["mesh"]["triangles"]["rows"].get<int>()],
       "names a vertex twice in 1 of its rows"},
      {"/phase/phase_enumeration", -1, "\"phase_enumeration\" must be from 0 to 4, but is -1"},
      {"/analysis/displacement", one_row, "\"displacement\""},
      {"/analysis/traction_forces", one_row, "\"traction_forces\""},
      {"/analysis/notice", 3, "\"notice\" must be a text"},
      {"/mesh/made_up", {{"rows", 2}, {"cols", 1}, {"data", {7, 2}}}, "\"made_up\""},
      {"/mesh/made_up", {{"rows", 1}, {"cols", 1}, {"data", {12}}}, "\"made_up\""},
      {"/mesh/made_up", {{"rows", 1}, {"cols", 1}, {"data", {4}}}, "but names 1 where 0 verdicts say so"},
      {"/mesh/verdicts/4", "made up", "but names 0 where 1 verdicts say so, and they differ first at point 4"},
      {"/mesh/verdicts/0", "dusty", "\"verdicts\" holds \"dusty\", which is none of"},
      {"/mesh/verdicts", {"measured"}, "\"verdicts\" must be a list of one per point"},
      {"/warnings", json::object(), "\"warnings\" must be a list"},
      {"/warnings/0", {{"step", "meshing"}, {"message", "strained"}}, "\"warnings\" must hold objects of a \"step\""},
      {"/warnings/0", {{"step", "lattice"}}, "\"warnings\" must hold objects"}};

  State state = analysed_state(true);
  const std::string before = text_of(state);
  for (const auto& [where, value, complaint] : damage) {
    json scene = good;
    scene[json::json_pointer(where)] = value;
    EXPECT_FALSE(state.load(folder.write("bad.json", scene.dump()))) << where;
    EXPECT_THAT(state.last_error, AllOf(HasSubstr("bad.json"), HasSubstr(complaint)));
  }
  json pillars = json::parse(text_of(analysed_state(true)));
  pillars["mesh"]["verdicts"][3] = "fibre";
  EXPECT_FALSE(state.load(folder.write("pillars.json", pillars.dump())));
  EXPECT_THAT(state.last_error, HasSubstr("pillars.json: \"analysis\" must have a row per measured marker for pillars, "
                                          "but has 12 for 11"));
  EXPECT_FALSE(state.load(folder.write("cut.json", good.dump().substr(0, 500))));
  EXPECT_FALSE(state.load(folder.write("trailing.json", good.dump() + "\n}")));
  EXPECT_THAT(state.last_error, AllOf(HasSubstr("trailing.json"), HasSubstr("expected end of input")));
  EXPECT_FALSE(state.load(folder / "missing.json"));
  EXPECT_FALSE(state.load(folder.path()));
  EXPECT_EQ(text_of(state), before);
}

TEST_F(Scene, PointsMadeUpToFillGapsStayMadeUp) {
  State made_up = analysed_state(false);
  made_up.mesh.verdicts[2] = made_up.mesh.verdicts[7] = Verdict::made_up;
  made_up.mesh.verdicts[5] = Verdict::fibre;
  const json scene = json::parse(text_of(made_up));
  EXPECT_EQ(scene["mesh"]["displacement"]["data"][7], nullptr);
  EXPECT_EQ(scene["mesh"]["verdicts"][5], "fibre");

  State state;
  ASSERT_TRUE(state.load(folder / "copy.json")) << state.last_error;
  EXPECT_EQ(state.mesh.verdicts, made_up.mesh.verdicts);
  EXPECT_FALSE(state.judged_on_load);

  // Earlier versions kept only the list of points made up, and before it, not even that: those without a fit count
  // as made up then.
  json earlier = scene;
  earlier["mesh"].erase("verdicts");
  ASSERT_TRUE(state.load(folder.write("earlier.json", earlier.dump()))) << state.last_error;
  EXPECT_THAT(state.mesh.made_up_vertices(), ElementsAre(2, 7));
  earlier["mesh"].erase("made_up");
  ASSERT_TRUE(state.load(folder.write("earliest.json", earlier.dump()))) << state.last_error;
  ASSERT_EQ(made_up.mesh.params.A(0), 0);
  EXPECT_THAT(state.mesh.made_up_vertices(), ElementsAre(0));
  EXPECT_TRUE(state.judged_on_load);
}

TEST_F(Scene, AMarkerBeyondTheImageIsRefused) {
  // Detection places a marker that the edge cuts up to about 5 sigma beyond it, and the picture ends at 0.5 and 40.5.
  for (const auto& [x, y, accepted] : {std::tuple{-9.0, 5.0, true},
                                       {40.5, 40.5, true},
                                       {50, 10, true},
                                       {-9.1, 5.0, false},
                                       {20, 50.1, false},
                                       {1e39, 5, false}}) {
    State state = analysed_state(false);
    state.sigma = 1.5;
    state.mesh.detected.row(0) << x, y, 0;
    const std::string path = folder / "copy.json";
    ASSERT_TRUE(state.save(folder / "copy", true));
    state.image.setZero(40, 40);
    EXPECT_EQ(state.load(path), accepted) << x << ", " << y;
    if (!accepted) {
      EXPECT_THAT(state.last_error, HasSubstr("but the image is 40 x 40 pixels"));
    }
  }
}

TEST_F(Scene, TheSceneOfAnotherImageOfTheSameSizeIsRefused) {
  // Pictures as the reader lays them out, of two lattices a third of a spacing apart, with noise.
  const auto image_of = [](double origin) {
    const Eigen::MatrixXd picture = test::spot_picture(160, 140, test::hexagonal_sites(14, 14, 10.3, origin), 2);
    return Eigen::MatrixXd((picture.colwise().reverse().transpose().array() - picture.minCoeff()) /
                           (picture.maxCoeff() - picture.minCoeff()));
  };
  State found;
  found.sigma = 1.5;
  found.image = image_of(8);
  found.detect_vertices();
  ASSERT_GT(found.mesh.detected.rows(), 150);
  const std::string path = folder / "scene.json";
  ASSERT_TRUE(found.save(folder / "scene", true));
  for (const auto& [origin, accepted] : {std::pair{8.0, true}, {11.4, false}}) {
    State state;
    state.image = image_of(origin);
    EXPECT_EQ(state.load(path), accepted) << origin;
    if (!accepted) {
      EXPECT_THAT(state.last_error, HasSubstr("the scene belongs to another image"));
    }
  }
}

TEST(State, RefusesAPictureOfDarkDotsOnABrightBackground) {
  const Eigen::MatrixXd picture = test::spot_picture(160, 140, test::hexagonal_sites(14, 14, 10.3, 8), 2);
  State state;
  state.sigma = 1.5;
  state.image = (picture.maxCoeff() - picture.array()).matrix().colwise().reverse().transpose();
  EXPECT_THAT([&] { state.detect_vertices(); },
              ThrowsMessage<std::runtime_error>(HasSubstr("dark dots on a bright background")));
  state.image = picture.colwise().reverse().transpose();
  state.detect_vertices();
  EXPECT_GT(state.mesh.detected.rows(), 150);
}

TEST(State, RefusesASigmaTooWideForTheSpacingWhateverDetectionFindsAndNamesItsBound) {
  // Markers 10.3 px apart are found at a "sigma" of 1.5 and up to 1.71. At 2.5 detection finds them all, those that
  // the light of their neighbours hid sought again without it, and their lattice names the bound; at 3.5 it finds a
  // few of them, and at twice the bound and more, it blurs them into an even glow and finds a few points far apart, or
  // none, where the picture's own peaks still lie 10.3 px apart.
  const Eigen::MatrixXd picture = test::spot_picture(160, 140, test::hexagonal_sites(15, 14, 10.3, 6), 2);
  State state;
  state.image = picture.colwise().reverse().transpose();
  for (const double sigma : {1.5, 1.7}) {
    state.sigma = sigma;
    state.detect_vertices();
    EXPECT_EQ(state.mesh.detected.rows(), 15 * 14) << sigma;
  }
  // The peaks' places, the centroids of 3 x 3 pixels, lie a little nearer to each other than the markers: the bound
  // they give errs low by a few hundredths.
  const struct {
    double sigma;
    const char *said, *bound;
  } wide[] = {
      {2.5, "The points found lie 10.3 pixels apart (the spacing of their lattice), less than 6 times \"sigma\" 2.5",
       R"(set "sigma" to at most 1.72)"},
      {3.5, "but the picture holds 210 bright peaks 10.1 pixels apart", R"(set "sigma" to at most 1.68)"},
      {5, "Detection found 0 points, but the picture holds 210 bright peaks", R"(set "sigma" to at most 1.68)"},
      {8, "Detection found 0 points, but the picture holds 210 bright peaks", R"(set "sigma" to at most 1.68)"}};
  for (const auto& [sigma, said, bound] : wide) {
    state.sigma = sigma;
    EXPECT_THAT([&] { state.detect_vertices(); },
                ThrowsMessage<std::runtime_error>(AllOf(HasSubstr(said), HasSubstr(bound))))
        << sigma;
  }
}

TEST(State, NamesMarkersThatASecondExposureDoublesWhereTheyLieTooCloseForSigma) {
  // A fainter copy of every marker 14 px apart, shifted by a few pixels, as a second exposure or a stage that moved
  // leaves it: the points lie closer than "sigma" allows, but a smaller "sigma" mends nothing. The fits of the pairs
  // lean towards each other. Markers that lie close along one
  // axis of a lattice, in rows 7 px apart, are too close for "sigma" and no pairs; nor are markers of uneven
  // brightness.
  const Eigen::MatrixXd sites = test::hexagonal_sites(12, 10, 14, 7);
  const Eigen::Index count = sites.rows();
  const auto doubled = [&](Eigen::RowVector3d shift, double share) {
    Eigen::MatrixXd both(2 * count, 3);
    both << sites, sites.rowwise() + shift;
    Eigen::VectorXd brightness(2 * count);
    brightness << Eigen::VectorXd::Ones(count), Eigen::VectorXd::Constant(count, share);
    return test::spot_picture(170, 150, both, 2, brightness);
  };
  Eigen::MatrixXd rows(count, 3);
  for (Eigen::Index k = 0; k < count; ++k) rows.row(k) << 6 + 10.3 * (k % 15), 6 + 7 * static_cast<double>(k / 15), 0;
  std::mt19937 random(4);
  std::uniform_real_distribution<double> uneven(0.5, 1);
  const Eigen::VectorXd brightness = Eigen::VectorXd::NullaryExpr(count, [&] { return uneven(random); });
  const struct {
    const char* name;
    Eigen::MatrixXd picture;
    const char* said;
  } cases[] = {{"shifted (5, 0.5) at half the light", doubled({5, 0.5, 0}, 0.5), "lie in pairs 4.7"},
               {"shifted (-4, 5) at 0.6 of it", doubled({-4, 5, 0}, 0.6), "lie in pairs 6.3"},
               {"rows 7 px apart", test::spot_picture(170, 150, rows, 2), R"(less than 6 times "sigma" 1.5)"},
               {"uneven rows 7 px apart", test::spot_picture(170, 150, rows, 2, brightness),
                R"(less than 6 times "sigma" 1.5)"}};
  State state;
  state.sigma = 1.5;
  for (const auto& [name, picture, said] : cases) {
    state.image = picture.colwise().reverse().transpose();
    EXPECT_THAT([&] { state.detect_vertices(); }, ThrowsMessage<std::runtime_error>(HasSubstr(said))) << name;
  }
}

TEST(State, MeasuresSaturatedMarkersAndRefusesThemWhereTheirBackgroundIsClipped) {
  // Markers 10 px apart with 8 and 10 times the light that the camera's full scale holds, their background at 160 and
  // 200: 48 % and 59 % of the pixels at full scale. The brighter picture's median lies near its brightest grey.
  const Eigen::MatrixXd sites = test::hexagonal_sites(15, 15, 10, 6);
  const Eigen::MatrixXd picture = test::spot_picture(160, 140, sites, 2);
  State state;
  state.sigma = 1.5;
  state.image = (8 * picture).cwiseMin(255).colwise().reverse().transpose();
  state.detect_vertices();
  EXPECT_EQ(state.mesh.detected.rows(), 225);
  state.image = (10 * picture).cwiseMin(255).colwise().reverse().transpose();
  EXPECT_THAT([&] { state.detect_vertices(); },
              ThrowsMessage<std::runtime_error>(AllOf(HasSubstr("% of the pixels lie at the image's brightest grey"),
                                                      HasSubstr("shorter exposure"))));
  // Peaks of two thirds of the markers at 1.4 times full scale, four or five pixels of their cores clipped, and of the
  // rest just beyond it, one or two: many specks of clipped pixels, and none between the markers.
  Eigen::VectorXd brightness(sites.rows());
  for (Eigen::Index k = 0; k < sites.rows(); ++k) brightness[k] = k % 3 == 0 ? 1.25 : 1.7;
  state.image = test::spot_picture(160, 140, sites, 2, brightness).cwiseMin(255).colwise().reverse().transpose();
  state.detect_vertices();
  EXPECT_EQ(state.mesh.detected.rows(), 225);
  // Four times over on a background at 190, 2.6 standard deviations of its noise below full scale: 41 % of the pixels
  // clipped, and the background's noise reaches full scale beside the flat tops.
  std::mt19937 random(5);
  std::normal_distribution<double> noise(0, 25);
  Eigen::MatrixXd noisy = 4 * test::spot_picture(160, 140, sites) + Eigen::MatrixXd::Constant(140, 160, 110);
  for (double& grey : noisy.reshaped()) grey = std::round(grey + noise(random));
  state.image = noisy.cwiseMin(255).colwise().reverse().transpose();
  EXPECT_THAT([&] { state.detect_vertices(); },
              ThrowsMessage<std::runtime_error>(AllOf(
                  HasSubstr("pixels alone or in pairs lie at the image's brightest"), HasSubstr("shorter exposure"))));
}

TEST(State, RefusesAnInterlacedPictureWhoseFieldsSplitTheMarkersAndMeasuresTheirShift) {
  // The even file rows from markers moved by half the shift one way along the rows, the odd ones the other way.
  const Eigen::MatrixXd sites = test::hexagonal_sites(18, 16, 10.3, 8);
  const auto interlaced = [&](double shift) {
    Eigen::MatrixXd even = sites, odd = sites;
    even.col(0).array() += shift / 2;
    odd.col(0).array() -= shift / 2;
    Eigen::MatrixXd picture = test::spot_picture(200, 172, even, 2);
    const Eigen::MatrixXd other = test::spot_picture(200, 172, odd, 2);
    for (Eigen::Index r = 1; r < picture.rows(); r += 2) picture.row(r) = other.row(r);
    return picture.colwise().reverse().transpose().eval();
  };
  for (const double shift : {0.0, 1.5, 2.5}) {
    SCOPED_TRACE(shift);
    EXPECT_NEAR(field_shift(interlaced(shift), 1.5), -shift, 0.15) << "the odd rows lie to the left";
    EXPECT_NO_THROW(require_aligned_fields(interlaced(shift), 1.5));
  }
  State state;
  state.sigma = 1.5;
  state.image = interlaced(3.5);
  EXPECT_THAT([&] { state.detect_vertices(); },
              ThrowsMessage<std::runtime_error>(HasSubstr("The picture's odd rows lie 3.5 px along the rows")));
  EXPECT_EQ(state.mesh.detected.rows(), 0);

  // Taken as a warning, the refusal is kept, and detection goes on, and so do the judgements after it.
  state.refusals_as_warnings = true;
  state.detect_vertices();
  EXPECT_GT(state.mesh.detected.rows(), 0);
  ASSERT_FALSE(state.warnings.empty());
  EXPECT_THAT(state.warnings[0].message, HasSubstr("The picture's odd rows lie 3.5 px along the rows"));
  for (const Warning& warning : state.warnings) EXPECT_EQ(warning.step, "detection") << warning.message;
}

TEST(State, RefusesAPatchOfLightThatDrownsTheMarkersButNotACellsGlow) {
  // Markers 200 high on a background of 20, under a plateau of light 30 px in radius with a soft edge: 4 times their
  // height, or clipped by the camera, it is refused; a glow as bright as the markers over a disc of 80 px is not.
  const Eigen::MatrixXd picture = test::spot_picture(256, 224, test::hexagonal_sites(25, 25, 10.3, 8), 2);
  const auto lit = [&](double height, double radius, double column = 150, double row = 100) {
    Eigen::MatrixXd light(picture.rows(), picture.cols());
    for (Eigen::Index r = 0; r < light.rows(); ++r)
      for (Eigen::Index c = 0; c < light.cols(); ++c)
        light(r, c) = height * std::erfc((std::hypot(c - column, r - row) - radius) / 8) / 2;
    return Eigen::MatrixXd(picture + light);
  };
  State state;
  state.sigma = 1.5;
  const auto as_image = [](const Eigen::MatrixXd& grey) { return grey.colwise().reverse().transpose().eval(); };
  state.image = as_image(lit(800, 30));
  EXPECT_THAT([&] { state.detect_vertices(); },
              ThrowsMessage<std::runtime_error>(AllOf(HasSubstr("patch of light near ("),
                                                      HasSubstr("times the markers' height above that around it"))));
  state.image = as_image(lit(800, 30).cwiseMin(400));
  EXPECT_THAT([&] { state.detect_vertices(); },
              ThrowsMessage<std::runtime_error>(
                  AllOf(HasSubstr("patch of light near ("), HasSubstr("reaches the camera's full scale"))));
  state.image = as_image(lit(200, 80));
  state.detect_vertices();
  EXPECT_GT(state.mesh.detected.rows(), 500);

  // The place named is where the patch lies in the file, whose first row is at the top: (81, 61) from 1.
  state.image = as_image(lit(800, 30, 80, 60));
  try {
    state.detect_vertices();
    ADD_FAILURE() << "the patch passed";
  } catch (const std::runtime_error& refusal) {
    std::smatch place;
    const std::string message = refusal.what();
    ASSERT_TRUE(std::regex_search(message, place, std::regex(R"(near \((\d+), (\d+)\))"))) << message;
    EXPECT_LT(std::hypot(std::stod(place[1]) - 81, std::stod(place[2]) - 61), 21) << message;
  }
}

TEST_F(Scene, SavingReportsFailureAndLeavesNoLitter) {
  State state;
  EXPECT_FALSE(state.save(folder / "missing", false));
  std::filesystem::create_directory(folder / "taken.json");
  EXPECT_FALSE(state.save(folder / "taken", true));
  EXPECT_THAT(state.last_error, HasSubstr("taken.json"));
  EXPECT_EQ(std::ranges::distance(std::filesystem::directory_iterator(folder.path())), 1);

  EXPECT_FALSE(State::is_data_available(folder.path()));
  EXPECT_TRUE(state.save(folder.path(), false));
  EXPECT_TRUE(State::is_data_available(folder.path()));
}

std::set<std::string> file_names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

TEST_F(Scene, AWriteThatRunsOutOfRoomOrIsKilledKeepsTheEarlierFile) {
  const std::string path = folder.write("all.json", "earlier");
  const auto save_with_little_room = [&](void (*on_overflow)(int)) {
    remove_unfinished_files_on_signals();
    const rlimit room{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &room);
    std::signal(SIGXFSZ, on_overflow);
    std::_Exit(analysed_state(false).save(folder.path(), false) ? 0 : 1);
  };
  EXPECT_EXIT(save_with_little_room(SIG_IGN), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(save_with_little_room([](int) { std::raise(SIGKILL); }), testing::KilledBySignal(SIGKILL), "");
  EXPECT_EQ(file_names(folder.path()).size(), 2) << "what the killed save left";
  // That save removes what the killed one left, and its own file when it is stopped.
  const std::pair<int, void (*)(int)> stops[] = {{SIGTERM, [](int) { std::raise(SIGTERM); }},
                                                 {SIGINT, [](int) { std::raise(SIGINT); }}};
  for (const auto& [signal, stop] : stops) {
    EXPECT_EXIT(save_with_little_room(stop), testing::KilledBySignal(signal), "");
    EXPECT_EQ(file_names(folder.path()), std::set<std::string>{"all.json"}) << signal;
  }
  EXPECT_EQ(test::read_text(path), "earlier");
}

TEST_F(Scene, ALibraryThatAbortsIsNamedWithTheStepUnderWayAndLeavesNoFileBehind) {
  const std::string path = folder.write("all.json", "earlier");
  const std::string made = folder.path() + "/results";
  static constexpr Step slab{"the mesher failed while building the slab", R"(a slightly different "thickness")"};
  static constexpr Step analysis{"the solver failed while analysing the gel", R"(another "formulation")"};
  // Aborts in the step that `depth` names, in the midst of a write into a folder of its own.
  const auto abort_while_writing = [&](int depth) {
    report_library_aborts();
    std::filesystem::create_directory(made);
    const MadeFolder made_folder(made);
    FileWriter scene(path);
    FileWriter report(made + "/all.svg");
    std::optional<StepUnderWay> outer, inner;
    if (depth > 0) outer.emplace(analysis);
    if (depth > 1) inner.emplace(slab);
    if (depth > 2) inner.reset();
    std::abort();
  };
  const std::pair<int, std::string> cases[] = {
      {0, "stopped: a library that it calls failed, with the message above\\. The files being written were removed"},
      {1,
       R"(stopped: the solver failed while analysing the gel, with the message above\. Try another "formulation"\. )"},
      {2, R"(stopped: the mesher failed while building the slab, with the message above\. Try a slightly different )"
          R"("thickness"\. The files being written were removed, and the earlier ones kept)"},
      {3, "stopped: the solver failed while analysing the gel"}};
  for (const auto& [depth, message] : cases) {
    EXPECT_EXIT(abort_while_writing(depth), testing::ExitedWithCode(EXIT_FAILURE), message) << depth;
    EXPECT_EQ(file_names(folder.path()), std::set<std::string>{"all.json"}) << depth;
  }
  EXPECT_EQ(test::read_text(path), "earlier");
}

TEST_F(Scene, AWriteStoppedAsItsFileIsRenamedLeavesNoFileBehind) {
  const std::string path = folder.write("all.json", "earlier");
  // Without a lock the file is renamed as soon as it is made.
  EXPECT_EXIT(
      {
        remove_unfinished_files_on_signals();
        test::locks_fail = true;
        test::signal_after_rename = SIGINT;
        write_file(path, "later");
      },
      testing::KilledBySignal(SIGINT), "");
  EXPECT_EQ(file_names(folder.path()), std::set<std::string>{"all.json"});
  EXPECT_EQ(test::read_text(path), "earlier");
}

TEST_F(Scene, AWriterThatFailedNeverReplacesTheEarlierFile) {
  const std::string path = folder.write("all.json", "earlier");
  // More than the room fails as it is written, less when it is brought to the disk.
  const auto commit_after_failure = [&](std::size_t size) {
    const rlimit room{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &room);
    std::signal(SIGXFSZ, SIG_IGN);
    int status = 1;
    {
      FileWriter file(path);
      try {
        file.write(std::string(size, 'x'));
        file.finish();
      } catch (const std::runtime_error&) {
      }
      try {
        file.commit();
      } catch (const std::runtime_error& error) {
        status = std::string_view(error.what()).starts_with("Cannot write " + path + ": File too large") ? 0 : 2;
      }
    }
    std::_Exit(status);
  };
  for (const std::size_t size : {5000, 2000}) {
    EXPECT_EXIT(commit_after_failure(size), testing::ExitedWithCode(0), "") << size;
    EXPECT_EQ(test::read_text(path), "earlier") << size;
    EXPECT_EQ(file_names(folder.path()), std::set<std::string>{"all.json"}) << size;
  }
}

/// A process number that no process can have.
std::string no_process() {
  long highest = 0;
  std::ifstream("/proc/sys/kernel/pid_max") >> highest;
  return std::to_string(highest > 0 ? highest + 1 : 4194305);  // the largest that Linux allows, and one
}

TEST_F(Scene, ASaveRemovesOnlyWhatEndedWritersLeft) {
  const std::string dead = no_process(), alive = std::to_string(getpid());
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  const std::string removed[] = {"all.json." + dead + ".0123abcd.tmp", "all.json.89abcdef.tmp"};
  const std::string kept[] = {"all.json." + alive + ".0123abcd.tmp",  // a save of a process still running
                              "all.json." + dead + ".01234567.tmp",   // of a process on another computer, locked
                              "all.json.fedcba98.tmp",                // of an earlier version, written just now
                              "all.json.76543210.tmp",                // of an earlier version, locked
                              "all.json." + dead + ".0123abcd.unlocked.tmp",  // of a save that could take no lock
                              "all.json." + dead + ".0000000a.tmp",           // a named pipe
                              "all.json." + dead + ".0000000b.tmp",           // a link to it
                              "all.json." + dead + ".0000000c.tmp",           // a link to a file elsewhere
                              "all.json." + dead + ".0000000d.tmp",           // a folder
                              "all.json.notes.tmp",
                              "other.json." + dead + ".0123abcd.tmp",
                              "all.json",
                              "elsewhere"};
  const std::string others = dead + ".0000000e.tmp";  // another user's
  for (const std::string& name : removed) std::filesystem::last_write_time(folder.write(name, "{"), old);
  for (const std::string& name : {kept[0], kept[1], kept[2], kept[3], kept[4], kept[9], kept[10], kept[11]})
    folder.write(name, "{");
  ASSERT_EQ(mkfifo((folder / kept[5]).c_str(), 0600), 0);
  std::filesystem::create_symlink(kept[5], folder / kept[6]);
  const test::ScratchFolder outside;
  const std::string target = outside.write("all.json", "theirs");
  std::filesystem::create_symlink(target, folder / kept[7]);
  std::filesystem::create_directory(folder / kept[8]);
  folder.write(kept[12], "{");
  for (const std::string& name : {kept[3], kept[4], kept[7]}) std::filesystem::last_write_time(folder / name, old);
  std::vector<std::string> expected(std::begin(kept), std::end(kept));
  if (geteuid() == 0) {
    ASSERT_EQ(chown(folder.write("all.json." + others, "{").c_str(), 65534, 65534), 0);
    expected.push_back("all.json." + others);
  }
  std::FILE* locked[] = {std::fopen((folder / kept[1]).c_str(), "r"), std::fopen((folder / kept[3]).c_str(), "r")};
  for (std::FILE* file : locked) ASSERT_EQ(flock(fileno(file), LOCK_EX), 0);

  alarm(20);  // a check that waited on the pipe would never end
  EXPECT_TRUE(State().save(folder.path(), false));
  alarm(0);
  EXPECT_EQ(file_names(folder.path()), std::set<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(test::read_text(target), "theirs");
  for (std::FILE* file : locked) std::fclose(file);
}

TEST_F(Scene, TheFileOfASaveWithoutItsLockIsNeverTakenForAbandoned) {
  const auto save_killed_without_locks = [&] {
    test::locks_fail = true;
    const rlimit room{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &room);
    std::signal(SIGXFSZ, [](int) { std::raise(SIGKILL); });
    std::_Exit(analysed_state(false).save(folder.path(), false) ? 0 : 1);
  };
  EXPECT_EXIT(save_killed_without_locks(), testing::KilledBySignal(SIGKILL), "");
  const std::set<std::string> left = file_names(folder.path());
  ASSERT_EQ(left.size(), 1);
  EXPECT_THAT(*left.begin(), testing::EndsWith(".unlocked.tmp"));
  // Its writer has ended and nobody holds a lock on it, but a writer elsewhere could still be writing it.
  EXPECT_TRUE(State().save(folder.path(), false));
  EXPECT_EQ(file_names(folder.path()), std::set<std::string>({"all.json", *left.begin()}));
}

TEST(OutputFolder, BelongsToOneImage) {
  const std::pair<const char*, const char*> cases[] = {{"day.1/well.b.png", "day.1/well.b"},
                                                       {"a/.hidden.tif", "a/.hidden"},
                                                       {"a/.png", "a/.png.results"},
                                                       {"a/...png", "a/...png.results"}};
  for (const auto& [image, folder] : cases) EXPECT_EQ(output_folder(image), folder);
}

TEST_F(Scene, AFailedImageLoadChangesNothingAndSaysWhy) {
  // A pipe of any name is refused at once: opening it would wait for a writer.
  ASSERT_EQ(mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
  const std::pair<std::string, const char*> cases[] = {{folder / "ghost.png", "No such file or directory"},
                                                       {folder / "ghost.jpg", "No such file or directory"},
                                                       {folder / "pipe.jpg", "it is not a regular file"},
                                                       {folder.write("empty.png", ""), "empty.png"},
                                                       {folder.write("bad.png", "\x89PNG\r\n\x1a\n cut"), "bad.png"},
                                                       {folder / "ghost.tif", "No such file or directory"}};
  for (const auto& [path, reason] : cases) {
    State state = analysed_state(false);
    state.image.setOnes(2, 2);
    const std::string before = text_of(state);
    EXPECT_FALSE(state.load_image(path));
    EXPECT_THAT(state.last_error, HasSubstr(reason));
    EXPECT_EQ(state.image.size(), 4) << path;
    EXPECT_TRUE(text_of(state) == before) << path;
  }
}

TEST(State, CollinearPointsHaveAnEmptyHull) {
  State state;
  state.mesh.detect_vertices(test::hexagonal_sites(4, 1, 10), {});
  state.reset_state();
  EXPECT_EQ(state.hull_polygon.size() + state.hull_faces.size(), 0);
}

TEST(Assertion, NamesConditionFileAndLine) {
  EXPECT_THAT([] { assertion_failed("a < b", "slab.cpp", 69); },
              ThrowsMessage<std::runtime_error>("Assertion failed: a < b.\nFile: slab.cpp,\nLine: 69"));
}

}  // namespace
}  // namespace florvane
