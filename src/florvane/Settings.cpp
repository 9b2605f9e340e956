#include "florvane/Settings.hpp"

#include <cmath>
#include <iostream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <vector>

#include "florvane/utils/files.hpp"
#include "florvane/utils/json_matrix.hpp"

namespace florvane {
namespace {

using nlohmann::json;

// Each group lists its keys once, for reading and for writing, by calling `visit(key, member)`.

constexpr auto phase_keys = [](auto& s, auto&& visit) { visit("phase_enumeration", s.phase_enumeration); };

constexpr auto detection_keys = [](auto& s, auto&& visit) {
  visit("energy_variation_from_mean", s.energy_variation_from_mean);
  visit("lloyd_iterations", s.lloyd_iterations);
  visit("perm_possibilities", s.perm_possibilities);
  visit("sigma", s.sigma);
  visit("otsu_multiplier", s.otsu_multiplier);
  visit("refusals_as_warnings", s.refusals_as_warnings);
};

constexpr auto analysis_keys = [](auto& s, auto&& visit) {
  visit("scaling", s.scaling);
  visit("padding_size", s.padding_size);
  visit("thickness", s.thickness);
  visit("mesh_size", s.mesh_size);
  visit("displacement_threshold", s.displacement_threshold);
  visit("relative_threshold", s.relative_threshold);
  visit("E", s.E);
  visit("nu", s.nu);
  visit("eps", s.eps);
  visit("I", s.I);
  visit("L", s.L);
  visit("mesh_gradation", s.mmg_options.hgrad);
  visit("formulation", s.formulation);
  visit("image_from_pillars", s.image_from_pillars);
};

template <class T>
T convert(const json& value, const char* key) {
  // The messages give the value as the file has it, not as it would be held.
  const auto but_is = [&] {
    constexpr std::size_t longest = 40;
    const std::string text = value.dump();
    return ", but is " + (text.size() > longest ? text.substr(0, longest - 3) + "..." : text);
  };
  if constexpr (std::is_same_v<T, bool>) {
    require(value.is_boolean(), key, "must be true or false" + but_is());
  } else if constexpr (std::is_arithmetic_v<T>) {
    require(value.is_number(), key, "must be a number" + but_is());
    const double number = value.get<double>();
    require(std::abs(number) <= std::numeric_limits<T>::max(), key, "is out of range: " + value.dump());
    if constexpr (std::is_integral_v<T>) {
      require(number == std::trunc(number), key, "must be a whole number" + but_is());
    } else {
      // Such a value would be held as 0, or with a few digits only.
      require(number == 0 || std::abs(number) >= std::numeric_limits<T>::min(), key,
              "is out of range: " + value.dump());
    }
  } else {
    require(value.is_string(), key, "must be a text" + but_is());
  }
  return value.get<T>();
}

template <class Keys>
json write_group(const Settings& settings, Keys keys) {
  json group;
  keys(settings, [&](const char* key, const auto& member) { group[key] = member; });
  return group;
}

template <class Keys>
void read_group(Settings& settings, Keys keys, const json& group, const Settings& base = Settings()) {
  if (!group.is_object()) throw std::runtime_error("expected an object");
  const json defaults = write_group(base, keys);
  Settings result = settings;
  keys(result, [&]<class T>(const char* key, T& member) {
    member = convert<T>(group.contains(key) ? group[key] : defaults[key], key);
    result.numbers_as_written.erase(key);
    if (!group.contains(key)) {
      // The value is that of `base`, and so is its text.
      if (const auto text = base.numbers_as_written.find(key); text != base.numbers_as_written.end())
        result.numbers_as_written[key] = text->second;
    } else if (group[key].is_number()) {
      result.numbers_as_written[key] = group[key].dump();
    }
  });
  settings = std::move(result);
}

/// The group of each key that a settings file can hold.
std::map<std::string, std::string> groups_of_keys() {
  const Settings defaults;
  std::map<std::string, std::string> groups;
  const auto add = [&](const char* group, auto keys) {
    keys(defaults, [&](const char* key, const auto&) { groups.emplace(key, group); });
  };
  add("phase", phase_keys);
  add("settings", detection_keys);
  add("analysis_settings", analysis_keys);
  return groups;
}

/// A misspelt key, or one in the wrong group, would leave its setting at the default without a word.
void warn_of_unknown_keys(const json& groups, const std::string& path) {
  static const std::map<std::string, std::string> group_of = groups_of_keys();
  for (const auto& [name, group] : groups.items()) {
    if (name != "phase" && name != "settings" && name != "analysis_settings") {
      std::cerr << "Warning: the settings " << path << " have no group \"" << name << "\"; it is ignored\n";
      continue;
    }
    if (!group.is_object()) continue;
    for (const auto& [key, value] : group.items()) {
      const auto known = group_of.find(key);
      if (known != group_of.end() && known->second == name) continue;
      std::cerr << "Warning: in the settings " << path << ", \"" << name << "\" has no key \"" << key
                << "\", which is ignored";
      if (known != group_of.end()) std::cerr << ": it belongs in \"" << known->second << '"';
      std::cerr << '\n';
    }
  }
}

/// Of a key that a file repeats, json keeps the last value; an earlier one, perhaps the one meant, would be dropped
/// without a word. `text` has been parsed without fault already.
void warn_of_repeated_keys(const std::string& text, const std::string& path) {
  std::vector<std::map<std::string, int>> seen;  // How often each open object has had each key, outermost first.
  std::string group;
  const auto look = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) seen.emplace_back();
    if (event == json::parse_event_t::object_end) seen.pop_back();
    if (event != json::parse_event_t::key || depth > 2) return true;
    const std::string key = parsed.get<std::string>();
    const bool repeated = ++seen.back()[key] == 2;
    if (depth == 1) {
      group = key;
      if (repeated)
        std::cerr << "Warning: the settings " << path << " hold the group \"" << key
                  << "\" more than once; only the last is taken, and the keys of the others are ignored\n";
    } else if (repeated) {
      std::cerr << "Warning: in the settings " << path << ", \"" << group << "\" holds the key \"" << key
                << "\" more than once; only the last value is taken\n";
    }
    return true;
  };
  // Only the calls of `look` are of use: the value is that of the text, parsed already.
  [[maybe_unused]] const json value = json::parse(text, look, false);
}

}  // namespace

void Settings::load_settings(const std::string& path) {
  try {
    const std::string text = path.empty() ? "{}" : read_text_file(path);
    const json groups = parse_json(text);
    load_settings(groups);
    warn_of_unknown_keys(groups, path);
    warn_of_repeated_keys(text, path);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("Cannot load the settings " + path + ": " + error.what());
  }
}

void Settings::load_settings(const json& groups) { load_settings(groups, Settings()); }

void Settings::load_settings(const json& groups, const Settings& base) {
  if (!groups.is_object()) throw std::runtime_error("expected an object");
  Settings result = base;
  result.phase_enumeration = Settings().phase_enumeration;
  const auto load_group = [&](const char* key, auto keys, const Settings& missing) {
    if (groups.contains(key))
      read_member(groups, key, [&](const json& group) { read_group(result, keys, group, missing); });
  };
  load_group("phase", phase_keys, Settings());
  load_group("settings", detection_keys, base);
  load_group("analysis_settings", analysis_keys, base);
  *this = std::move(result);
}

void Settings::load_phase(const json& group) { read_group(*this, phase_keys, group); }
void Settings::load_detection_settings(const json& group) { read_group(*this, detection_keys, group); }
void Settings::load_analysis_settings(const json& group) { read_group(*this, analysis_keys, group); }

json Settings::phase_json() const { return write_group(*this, phase_keys); }
json Settings::detection_settings_json() const { return write_group(*this, detection_keys); }
json Settings::analysis_settings_json() const { return write_group(*this, analysis_keys); }

}  // namespace florvane
