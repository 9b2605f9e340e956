#include <stdexcept>

#include "florvane/volume/Mesh3d.hpp"

namespace florvane {

void Mesh3d::init_nano_dots(const Mesh&, float, float, float, float, double, const std::string&) {
  throw std::runtime_error("The gel analysis is not available yet");
}

}  // namespace florvane
