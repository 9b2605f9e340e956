/*
 * Raises the polynomial order around badly shaped or large simplices, so that their estimated
 * error stays near that of a regular reference simplex. p_refinement measures each simplex, asks
 * get_opt_p for an order and applies it to the simplex and its edge neighbours. It expects
 * disc_orders to hold the base order already, and it leaves shape statistics in State for the
 * report.
 */
#include "orbenta/driver/p_refinement.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/tetrahedralize.hpp"
#include "orbenta/autogen/LagrangeElement.hpp"
#include "orbenta/basis/ElementTopology.hpp"
#include "orbenta/driver/State.hpp"
#include "orbenta/mesh3D/Mesh3D.hpp"
#include "orbenta/utils/Logger.hpp"

namespace orbenta {
namespace {

using Eigen::Vector3d;

struct SimplexShape {
  double longest_edge = 0;
  double inradius = 0;
  double largest_angle = 0;  ///< of its triangles, in radians
};

SimplexShape measure(const Mesh& mesh, const ElementTopology& simplex) {
  // Planar points get z = 0, so that the cross products below work in both dimensions.
  const auto corner = [&](int i) {
    Vector3d position = Vector3d::Zero();
    position.head(mesh.dimension()) = mesh.point(simplex.vertex(i));
    return position;
  };

  SimplexShape shape;
  double perimeter = 0;
  double area = 0;
  const auto add_triangle = [&](const std::vector<int>& corners) {
    for (int i = 0; i < 3; ++i) {
      const Vector3d u = corner(corners[(i + 1) % 3]) - corner(corners[i]);
      const Vector3d v = corner(corners[(i + 2) % 3]) - corner(corners[i]);
      shape.longest_edge = std::max(shape.longest_edge, u.norm());
      // atan2 stays accurate for angles near 0 and 180 degrees, where an arccosine of the
      // normalised dot product loses digits.
      shape.largest_angle = std::max(shape.largest_angle, std::atan2(u.cross(v).norm(), u.dot(v)));
      perimeter += u.norm();
      if (i == 0) area += u.cross(v).norm() / 2;
    }
  };

  if (mesh.is_volume()) {
    std::ranges::for_each(simplex.cell().facets, add_triangle);
    // Here area is the sum over all four facets, and the inradius is three times the volume
    // divided by it.
    shape.inradius = 3 * std::abs(geometry::signed_volume(corner(0), corner(1), corner(2), corner(3))) / area;
  } else {
    add_triangle({0, 1, 2});
    // A triangle with sides 3, 4 and 5 has area 6 and perimeter 12, so its inradius is 1.
    shape.inradius = 2 * area / perimeter;
  }
  return shape;
}

/// The element and all that share an edge with it, some more than once.
std::vector<int> around_edges(const Mesh& mesh, const ElementTopology& simplex) {
  std::vector<int> elements = {simplex.element()};
  for (int edge = 0; edge < simplex.n_edges(); ++edge) {
    if (mesh.is_volume()) {
      const auto& cells = static_cast<const Mesh3D&>(mesh).storage().edges[simplex.edge(edge)].neighbor_elements;
      // A negative neighbor means that the side has no element across it.
      elements.insert(elements.end(), cells.begin(), cells.end());
    } else if (const int across = simplex.side(edge).neighbor; across >= 0) {
      elements.push_back(across);
    }
  }
  return elements;
}

}  // namespace

// Solves h^order = allowed for the order. With B = 3, h_ref = 0.1, p_ref = 1, h = 0.3 and equal
// shapes, the L2 estimate allows 0.1, so 1.91 rounds to 2, while the H1 estimate allows 0.3 and
// gives 1. Halving rho lowers the L2 allowance to 0.025 and the order becomes 3.
double get_opt_p(bool use_h1_estimate, double B, double h_ref, int p_ref, double rho_ref, double h, double rho,
                 int p_max) {
  const double target = B * std::pow(h_ref, p_ref + 1);
  const double relative_shape = (rho / h) / (rho_ref / h_ref);
  const double allowed =
      use_h1_estimate ? target * relative_shape / h_ref : target * relative_shape * relative_shape / h;
  const double order = std::round(std::log(allowed) / std::log(h));
  // An h of exactly 1 makes the divisor zero; a result that is not finite falls back to p_ref.
  // p_max is applied last, so it wins even over a larger p_ref.
  return std::min<double>(std::isfinite(order) ? std::max<double>(order, p_ref) : p_ref, p_max);
}

void State::p_refinement() {
  const auto [from, to] = mesh->get_edges();
  const double h_ref = (from - to).rowwise().norm().mean();
  const double rho_ref =
      h_ref * (mesh->is_volume() ? std::sqrt(6.0) / 12 : std::sqrt(3.0) / 6);  // of a regular simplex
  const auto B = setting<double>("B");
  const auto h1_formula = setting<bool>("h1_formula");
  const int p_ref = setting<int>("discr_order");
  const int p_max = std::min(setting<int>("discr_order_max"), LagrangeElement::max_order(Shape::Triangle));

  max_angle = sigma_max = sigma_avg = 0;
  // Starts at the largest double so that the first simplex replaces it.
  sigma_min = std::numeric_limits<double>::max();
  for (int e = 0; e < mesh->n_elements(); ++e) {
    if (!mesh->is_simplex(e)) continue;
    const ElementTopology simplex(*mesh, e);
    const auto [h, rho, angle] = measure(*mesh, simplex);
    sigma_avg += rho / h / mesh->n_elements();
    sigma_max = std::max(sigma_max, rho / h);
    sigma_min = std::min(sigma_min, rho / h);
    max_angle = std::max(max_angle, angle * 180 / std::numbers::pi);

    const int order = static_cast<int>(get_opt_p(h1_formula, B, h_ref, p_ref, rho_ref, h, rho, p_max));
    // Taking the maximum makes the result independent of the order in which simplices are visited,
    // and makes duplicates in the list harmless.
    for (const int raised : around_edges(*mesh, simplex)) disc_orders(raised) = std::max(disc_orders(raised), order);
  }

  logger().info("using B={} with {} estimate max_angle {}", B, h1_formula ? "H1" : "L2", max_angle);
  logger().info("average sigma: {}", sigma_avg);
  logger().info("min sigma: {}", sigma_min);
  logger().info("max sigma: {}", sigma_max);
  for (int order = 1; order <= 5; ++order) logger().info("num_p{} {}", order, (disc_orders.array() == order).count());
  logger().info("min p: {} max p: {}", disc_orders.minCoeff(), disc_orders.maxCoeff());
}

}  // namespace orbenta
