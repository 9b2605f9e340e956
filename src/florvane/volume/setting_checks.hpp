#pragma once

#include <map>
#include <string>
#include <string_view>

#include "florvane/Settings.hpp"

// Each check throws std::invalid_argument with a message that names the setting at fault, and gives its value as
// `written` has it, where that is the value held.

namespace florvane {

using NumbersAsWritten = std::map<std::string, std::string>;

void require_positive(std::string_view name, double value, const NumbersAsWritten& written = {});
void check_meshing_settings(const Settings& settings);
void check_gel(double E, double nu, const std::string& formulation, const NumbersAsWritten& written = {});
void check_pillars(double eps, double I, double L, const NumbersAsWritten& written = {});

}  // namespace florvane
