/*
 * Finds the markers left out for image defects around a place, and turns the verdicts of such
 * sites, or of a gap's, into the causes and remedies that a refusal's message quotes.
 */
#include "florvane/judgements/defects_near.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <map>
#include <set>
#include <string_view>

namespace florvane {

std::string causes_of(const Mesh& mesh, const std::vector<int>& sites) {
  // Keyed by verdict, so the parts come in the order of the enum, whatever the order of `sites`,
  // which must hold at least one marker.
  std::map<Verdict, int> counts;
  for (const int vertex : sites) ++counts[mesh.verdicts.at(vertex)];
  std::vector<std::string> parts;
  for (const auto& [verdict, number] : counts) {
    // "1 of the markers that ...", which reads whole for each verdict, where "1 markers" would not.
    if (verdict == Verdict::made_up)
      parts.push_back(fmt::format("{} missing marker{}", number, number == 1 ? "" : "s"));
    else
      parts.push_back(fmt::format("{} {}{}", number, number == 1 ? "of the " : "", verdict_counted_as(verdict)));
  }
  // Three parts read "a, b and c": the last is taken off and joined by "and".
  if (parts.size() == 1) return parts.front();
  const std::string last = parts.back();
  parts.pop_back();
  return fmt::format("{} and {}", fmt::join(parts, ", "), last);
}

std::string remedies_for(const Mesh& mesh, const std::vector<int>& sites) {
  // A set, so that twelve sites with one verdict give its remedy once.
  std::set<Verdict> has;
  for (const int vertex : sites) has.insert(mesh.verdicts.at(vertex));
  std::vector<std::string_view> remedies{"Image a part of the gel whose markers are whole under and around the cell"};
  for (const Verdict verdict : has)
    if (!verdict_words(verdict).remedy.empty()) remedies.push_back(verdict_words(verdict).remedy);
  return fmt::format("{}", fmt::join(remedies, "; "));
}

std::vector<int> defects_near(const Mesh& mesh, const Eigen::RowVector2d& place, double reach) {
  std::vector<int> found;
  for (int vertex = 0; vertex < std::ssize(mesh.verdicts); ++vertex) {
    const Verdict verdict = mesh.verdicts[vertex];
    // Other verdicts, such as speck or made_up, are passed over even at `place` itself. The bound
    // is inclusive: with a reach of 30 px, a marker off by (18, 24) counts.
    if ((verdict == Verdict::camera_defect || verdict == Verdict::fibre || verdict == Verdict::overlay ||
         verdict == Verdict::dark_band) &&
        (mesh.detected.row(vertex).head<2>() - place).norm() <= reach)
      found.push_back(vertex);
  }
  return found;
}

}  // namespace florvane
