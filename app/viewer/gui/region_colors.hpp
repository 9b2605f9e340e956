#pragma once

#include <Eigen/Core>
#include <array>
#include <vector>

#include "florvane/regions/Region.hpp"

namespace florvane {

struct StatusColor {
  int status;
  const char* label;
  int red, green, blue;
};

/// In the order of the legend. The last entry stands for every other status.
inline constexpr std::array<StatusColor, 7> status_colors{{
    {Region::ok, "Ok", 46, 204, 113},
    {Region::too_many_vertices, "Too Many Vertices", 155, 89, 182},
    {Region::too_few_vertices, "Too Few Vertices", 241, 196, 15},
    {Region::region_too_large, "Region Too Large", 41, 128, 185},
    {Region::no_solution, "No Solution", 192, 57, 43},
    {Region::not_properly_closed, "Not Properly Closed", 149, 165, 166},
    {Region::not_checked, "Other", 52, 73, 94},
}};

/// The colours of the points in the flat view by what they are, apart from the measured ones, whose colour the user
/// picks. In the order of the legend.
struct PointColor {
  const char* label;
  int red, green, blue;
};
inline constexpr PointColor made_up_color{"Made up for a gap", 46, 204, 113};
inline constexpr PointColor left_out_color{"Not a measurement", 241, 196, 15};
inline constexpr PointColor dropped_color{"Dropped as dirt", 230, 126, 34};
inline constexpr PointColor region_loop_color{"Edge of a bad region", 155, 89, 182};
/// Far from the green of made-up points, which a blue green beside them would be mistaken for.
inline constexpr PointColor region_interior_color{"Inside a bad region", 232, 67, 147};
inline constexpr std::array<PointColor, 5> point_colors{made_up_color, left_out_color, dropped_color, region_loop_color,
                                                        region_interior_color};

/// A colour for each triangle of the point mesh: that of its region's status, or white.
Eigen::MatrixXd create_region_label(const std::vector<Region>& regions, Eigen::Index triangle_count);

/// One row per side of each region's loop.
struct RegionEdges {
  Eigen::MatrixXd from, to, colors;
};

/// `V` holds the position of each vertex of the point mesh.
RegionEdges build_region_edges(const std::vector<Region>& regions, const Eigen::MatrixXd& V);

}  // namespace florvane
