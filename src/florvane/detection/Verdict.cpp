#include "florvane/detection/Verdict.hpp"

#include <array>
#include <cstddef>

namespace florvane {
namespace {

struct Words {
  Verdict verdict;
  std::string_view name;
  std::string_view reason;
  std::string_view counted_as;
};

constexpr std::array words{
    Words{Verdict::measured, "measured", "", "measured markers"},
    Words{Verdict::made_up, "made up", "nothing was found at this site of the lattice, so its position is made up",
          "points made up to fill gaps"},
    Words{Verdict::speck, "speck",
          "it lies off where its neighbours put it, as a speck of dirt on, beside or in place of a marker makes it",
          "markers that lie off where their neighbours put them, as specks of dirt make them"},
    Words{Verdict::camera_defect, "camera defect", "defective pixels of the camera cover it",
          "markers on defective pixels of the camera"},
    Words{Verdict::fibre, "fibre", "it lies on a bright fibre or streak, which pulls its fit off",
          "markers on a bright fibre or streak"},
    Words{Verdict::cut_by_edge, "cut by edge", "the edge of the image cuts it",
          "markers that the edge of the image cuts"},
    Words{Verdict::overlay, "overlay", "marks burnt into the image, as a scale bar or a time stamp, cover it",
          "markers under marks burnt into the image"},
    Words{Verdict::dark_band, "dark band", "a dark band, as dead lines of the camera or a scratch make, cuts it",
          "markers that a dark band cuts"},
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

std::string_view verdict_counted_as(Verdict verdict) { return words_of(verdict).counted_as; }

}  // namespace florvane
