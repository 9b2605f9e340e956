#include "florvane/detection/Verdict.hpp"

#include <array>
#include <cstddef>

namespace florvane {
namespace {

struct Words {
  Verdict verdict;
  std::string_view name;
  std::string_view reason;
};

constexpr std::array words{
    Words{Verdict::measured, "measured", ""},
    Words{Verdict::made_up, "made up", "nothing was found at this site of the lattice, so its position is made up"},
    Words{Verdict::speck, "speck",
          "it lies off where its neighbours put it, as a speck of dirt on, beside or in place of a marker makes it"},
    Words{Verdict::camera_defect, "camera defect", "defective pixels of the camera cover it"},
    Words{Verdict::fibre, "fibre", "it lies on a bright fibre or streak, which pulls its fit off"},
    Words{Verdict::cut_by_edge, "cut by edge", "the edge of the image cuts it"},
    Words{Verdict::overlay, "overlay", "marks burnt into the image, as a scale bar or a time stamp, cover it"},
    Words{Verdict::dark_band, "dark band", "a dark band, as dead lines of the camera or a scratch make, cuts it"},
};

const Words& words_of(Verdict verdict) { return words.at(static_cast<std::size_t>(verdict)); }

}  // namespace

std::string_view verdict_name(Verdict verdict) { return words_of(verdict).name; }

std::optional<Verdict> verdict_from_name(std::string_view name) {
  for (const Words& entry : words)
    if (entry.name == name) return entry.verdict;
  return std::nullopt;
}

std::string_view verdict_reason(Verdict verdict) { return words_of(verdict).reason; }

}  // namespace florvane
