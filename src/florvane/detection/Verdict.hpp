#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace florvane {

/// What the position of one marker is worth to the analysis: a measurement of its displacement, or why it is none.
/// Each marker gets one, decided once; every later step reads it instead of judging again.
enum class Verdict : std::uint8_t {
  measured,       ///< Its displacement is a measurement.
  made_up,        ///< Untangling put it on an empty site of the lattice: nobody measured it.
  speck,          ///< It lies off where its neighbours put it: a speck of dirt drags its fit, or stands in its place.
  camera_defect,  ///< Defective pixels of the camera cover so much of it that its fit is not to be trusted.
  fibre,          ///< It lies on a bright fibre or streak, which pulls its fit off.
  cut_by_edge,    ///< The edge of the image cuts it, so that its fit sees only part of it.
  overlay,        ///< A scale bar, a time stamp or other marks burnt into the image cover so much of it.
  dark_band,      ///< A dark band, as dead lines side by side or a scratch make, cuts it as the image's edge would.
};

/// Whether the displacement of a marker with this verdict is a measurement.
constexpr bool is_measurement(Verdict verdict) { return verdict == Verdict::measured; }

/// The word for it in a scene file: "measured", "made up", "speck", "camera defect", "fibre", "cut by edge", "overlay"
/// or "dark band".
std::string_view verdict_name(Verdict verdict);
/// The verdict of such a word; none for any other text.
std::optional<Verdict> verdict_from_name(std::string_view name);
/// Why a marker with this verdict is no measurement, as a user reads it after "Left out: "; empty for `measured`.
std::string_view verdict_reason(Verdict verdict);
/// What markers with this verdict are called where they are counted, as in "20 points made up to fill gaps".
std::string_view verdict_counted_as(Verdict verdict);

}  // namespace florvane
