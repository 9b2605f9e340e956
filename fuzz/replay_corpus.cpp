// Feeds every file of a corpus to the reader that its folder is named after.

#include <filesystem>
#include <iostream>

#include "readers.hpp"
#include "support/ScratchFolder.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: replay_corpus CORPUS\n";
    return 2;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (!entry.is_regular_file()) continue;
    const std::filesystem::path& path = entry.path();
    std::cout << path.string() << std::endl;
    fuzz::find_reader(path.parent_path().filename().string()).feed(scratch::read_text(path.string()));
  }
}
