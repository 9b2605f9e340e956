#pragma once

#include <fmt/core.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

// Reading a problem's settings. A value of the wrong type raises json's type error.

namespace orbenta {

/// Overwrites `field` if `params` is an object that has the key.
template <class T>
void read_if_present(const nlohmann::json& params, const char* key, T& field) {
  if (params.contains(key)) field = params.at(key).get<T>();
}

/// The elements of a json array. Null and the empty object count as empty.
inline const nlohmann::json::array_t& elements_of(const nlohmann::json& list) {
  static const nlohmann::json::array_t none;
  return list.empty() ? none : list.get_ref<const nlohmann::json::array_t&>();
}

/// One value per coordinate, from the array under `key`; `fill` stands in for those that it lacks.
template <class T>
std::array<T, 3> read_components(const nlohmann::json& params, const char* key, const T& fill) {
  std::array<T, 3> components = {fill, fill, fill};
  if (!params.contains(key)) return components;
  const auto& given = elements_of(params.at(key));
  if (given.size() > 3) throw std::invalid_argument(fmt::format("[Problem] \"{}\" has more than three entries", key));
  for (std::size_t k = 0; k < given.size(); ++k) components[k] = given[k].get<T>();
  return components;
}

/// The two axes, in cyclic order, that span the plane across `axis`. `key` names the setting in the error.
inline std::array<int, 2> axes_across(int axis, const char* key) {
  if (axis < 0 || axis > 2) throw std::invalid_argument(fmt::format("[Problem] \"{}\" must be 0, 1 or 2", key));
  return {(axis + 1) % 3, (axis + 2) % 3};
}

}  // namespace orbenta
