// orbenta_example SETTINGS.json: one finite-element run, from a mesh file to its report and exports.

#include <fstream>
#include <iostream>

#include <orbenta/driver/State.hpp>

int main(int argc, char** argv) try {
  std::ifstream settings(argc == 2 ? argv[1] : "");
  if (!settings) throw std::runtime_error("usage: orbenta_example SETTINGS.json, with a readable file");

  orbenta::State run;
  run.init(nlohmann::json::parse(settings));
  run.load_mesh();
  run.compute_mesh_stats();
  run.build_and_solve();
  run.compute_errors();
  run.save_json();
  run.export_data();
} catch (const std::exception& error) {
  std::cerr << error.what() << '\n';
  return 1;
}
