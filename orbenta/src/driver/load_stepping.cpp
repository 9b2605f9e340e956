/*
 * `State::solve_nonlinear` throws `std::runtime_error` on every call, whatever the settings.
 */
#include <stdexcept>

#include "driver/State.hpp"

namespace orbenta {

void State::solve_nonlinear() { throw std::runtime_error("Hyperelastic materials are not built yet"); }

}  // namespace orbenta
