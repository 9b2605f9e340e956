#pragma once

// The main of a benchmark that measures one image: the default path, or the program's first argument after the
// benchmark's own flags.

#include <benchmark/benchmark.h>

#include <string>

namespace bench {

inline int run_on_image(int argc, char** argv, std::string& image_path) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) image_path = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
