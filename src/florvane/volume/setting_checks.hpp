#pragma once

#include <string>
#include <string_view>

#include "florvane/Settings.hpp"

// Each check throws std::invalid_argument with a message that names the setting at fault.

namespace florvane {

void require_positive(std::string_view name, double value);
void check_meshing_settings(const Settings& settings);
void check_gel(double E, double nu, const std::string& formulation);
void check_pillars(double eps, double I, double L);

}  // namespace florvane
