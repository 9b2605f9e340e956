#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace florvane {

/// What the position of one marker is worth to the analysis: a measurement of its displacement, or why it is none.
/// Each marker gets one, decided once; every later step reads it instead of judging again. A new verdict is a value
/// here and a row of `verdict_table`.
enum class Verdict : std::uint8_t {
  measured,       ///< Its displacement is a measurement.
  made_up,        ///< Untangling put it on an empty site of the lattice: nobody measured it.
  speck,          ///< It lies off where its neighbours put it: a speck of dirt drags its fit, or stands in its place.
  camera_defect,  ///< Defective pixels of the camera cover so much of it that its fit is not to be trusted.
  fibre,          ///< It lies on a bright fibre or streak, which pulls its fit off.
  cut_by_edge,    ///< The edge of the image cuts it, so that its fit sees only part of it.
  overlay,        ///< A scale bar, a time stamp or other marks burnt into the image cover so much of it.
  dark_band,      ///< A dark band, as dead lines side by side or a scratch make, cuts it as the image's edge would.
  dragged,        ///< Light beside its own drags its fit: its place moves when its light is fitted otherwise.
  place_off,      ///< It lies in a stretch whose places are off by more than their fits' errors, whatever the cause.
};

/// All that the program says of a verdict.
struct VerdictWords {
  Verdict verdict;
  std::string_view name;        ///< The word in a scene file.
  bool left_out;                ///< Whether the analysis takes no displacement from such a marker.
  std::string_view reason;      ///< Why it is no measurement, as a user reads it after "Left out: ".
  std::string_view counted_as;  ///< What such markers are called where they are counted.
  /// What makes such sites measurable again, as the refusal of a gap says it after the remedy for any gap.
  std::string_view remedy;
};

/// One row for each verdict, in the order of `Verdict`.
inline constexpr std::array verdict_table{
    VerdictWords{Verdict::measured, "measured", false, "", "measured markers", ""},
    VerdictWords{Verdict::made_up, "made up", true,
                 "nothing was found at this site of the lattice, so its position is made up",
                 "points made up to fill gaps", "should markers be visible in the gap, add the markers in stage 2"},
    VerdictWords{
        Verdict::speck, "speck", true,
        "it lies off where its neighbours put it, as a speck of dirt on, beside or in place of a marker makes it",
        "markers that lie off where their neighbours put them, as specks of dirt make them",
        "where dirt lies on the gel, clean it or image beside it"},
    VerdictWords{Verdict::camera_defect, "camera defect", true, "defective pixels of the camera cover it",
                 "markers on defective pixels of the camera",
                 "move the field of view, so that the camera's defective pixels lie away from the cell"},
    VerdictWords{Verdict::fibre, "fibre", true, "it lies on a bright fibre or streak, which pulls its fit off",
                 "markers on a bright fibre or streak", "image where no fibre crosses the cell"},
    VerdictWords{Verdict::cut_by_edge, "cut by edge", true, "the edge of the image cuts it",
                 "markers that the edge of the image cuts", "image more of the lattice around the cell"},
    VerdictWords{Verdict::overlay, "overlay", true,
                 "marks burnt into the image, as a scale bar or a time stamp, cover it",
                 "markers under marks burnt into the image",
                 "save the image without the scale bar or time stamp burnt into it, or keep it away from the cell"},
    VerdictWords{Verdict::dark_band, "dark band", true,
                 "a dark band, as dead lines of the camera or a scratch make, cuts it", "markers that a dark band cuts",
                 "image where no scratch or dead lines of the camera cross the cell"},
    VerdictWords{Verdict::dragged, "dragged", true,
                 "light beside its own, as of a speck of dirt, drags its fit: its place moves when its light is fitted "
                 "with a free width and a tilted background",
                 "markers whose fits light beside their own drags",
                 "where dirt or other light lies beside the markers, clean the gel or image beside it"},
    VerdictWords{Verdict::place_off, "place off", true,
                 "the places of the markers around it, and its own, are off by more than their fits' errors: they "
                 "move when their light is fitted otherwise, or unlike their neighbours' displacement",
                 "markers in stretches whose places are off by more than their fits' errors",
                 "look at the image there for what besides the markers' own light lies over them"},
};

/// The row of `verdict`.
constexpr const VerdictWords& verdict_words(Verdict verdict) {
  return verdict_table.at(static_cast<std::size_t>(verdict));
}

/// Whether the displacement of a marker with this verdict is a measurement.
constexpr bool is_measurement(Verdict verdict) { return !verdict_words(verdict).left_out; }

/// The word for it in a scene file: "measured", "made up", "speck", "camera defect", "fibre", "cut by edge", "overlay",
/// "dark band", "dragged" or "place off".
constexpr std::string_view verdict_name(Verdict verdict) { return verdict_words(verdict).name; }
/// The verdict of such a word; none for any other text.
std::optional<Verdict> verdict_from_name(std::string_view name);
/// Why a marker with this verdict is no measurement, as a user reads it after "Left out: "; empty for `measured`.
constexpr std::string_view verdict_reason(Verdict verdict) { return verdict_words(verdict).reason; }
/// What markers with this verdict are called where they are counted, as in "20 points made up to fill gaps".
constexpr std::string_view verdict_counted_as(Verdict verdict) { return verdict_words(verdict).counted_as; }

}  // namespace florvane
