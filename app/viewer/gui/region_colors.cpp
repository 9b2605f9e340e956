/*
 * Looks up the colour of each region's status in the legend's table and spreads it over the
 * region's triangles or over the sides of its loop, in one matrix for all regions.
 */
#include "viewer/gui/region_colors.hpp"

#include <algorithm>

#include "viewer/render/Layer.hpp"

namespace florvane {
namespace {

Eigen::RowVector3d color_of(const Region& region) {
  // The search leaves out the last entry, so a status that isn't found yields the end of the
  // range, which is that entry.
  const StatusColor& entry =
      *std::ranges::find(status_colors.begin(), status_colors.end() - 1, region.status, &StatusColor::status);
  return render::rgb(entry.red, entry.green, entry.blue);
}

}  // namespace

Eigen::MatrixXd create_region_label(const std::vector<Region>& regions, Eigen::Index triangle_count) {
  Eigen::MatrixXd colors = Eigen::MatrixXd::Ones(triangle_count, 3);
  for (const Region& region : regions) colors(region.region_triangles, Eigen::all).rowwise() = color_of(region);
  return colors;
}

RegionEdges build_region_edges(const std::vector<Region>& regions, const Eigen::MatrixXd& V) {
  // Sized up front from the loops, so compute_edges() must give as many rows as the loop has
  // vertices.
  Eigen::Index total = 0;
  for (const Region& region : regions) total += std::ssize(region.region_boundary);

  RegionEdges edges{{total, 3}, {total, 3}, {total, 3}};
  Eigen::MatrixXd from, to;
  for (Eigen::Index filled = 0; const Region& region : regions) {
    region.compute_edges(V, from, to);
    edges.from.middleRows(filled, from.rows()) = from;
    edges.to.middleRows(filled, from.rows()) = to;
    edges.colors.middleRows(filled, from.rows()).rowwise() = color_of(region);
    filled += from.rows();
  }
  return edges;
}

}  // namespace florvane
