// Writes the slab that the analysis of a scene solves on, with the displacement that it found at each vertex of the
// slab's surface, so that another solver can solve the same problem on the same mesh.
//
//   bench_slab_export IMAGE SCENE OUT.json
//
// The scene must hold a relaxed lattice (phase 3 or 4); its slab is built and analysed again under its settings.

#include <fmt/core.h>

#include <exception>
#include <fstream>
#include <nlohmann/json.hpp>

#include "florvane/State.hpp"
#include "florvane/utils/json_matrix.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    fmt::print(stderr, "usage: {} IMAGE SCENE OUT.json\n", argv[0]);
    return 2;
  }
  florvane::State state;
  if (!state.load_image(argv[1]) || !state.load(argv[2])) {
    fmt::print(stderr, "{}\n", state.last_error);
    return 1;
  }
  try {
    state.build_slab();
    state.analyze_3d_mesh();
  } catch (const std::exception& error) {
    fmt::print(stderr, "{}\n", error.what());
    return 1;
  }
  const florvane::Mesh3d& slab = state.analysis;
  nlohmann::json out{{"E", state.E},
                     {"nu", state.nu},
                     {"thickness", state.thickness},
                     {"formulation", state.formulation},
                     {"simulation_output", slab.simulation_output}};
  florvane::write_json_mat(slab.V, out["V"]);
  florvane::write_json_mat(slab.T, out["T"]);
  florvane::write_json_mat(slab.F, out["F"]);
  florvane::write_json_mat(slab.displacement, out["displacement"]);
  std::ofstream(argv[3]) << out.dump();
  fmt::print("{} vertices, {} tetrahedra\n", slab.V.rows(), slab.T.rows());
  return 0;
}
