#pragma once

#include <Eigen/Core>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "orbenta/assembler/RhsAssembler.hpp"
#include "support/grids.hpp"

namespace orbenta::test {

/// A function of position, of which as many components count as the field has. In the plane z is 0.
using Field = std::function<Eigen::Vector3d(const Eigen::Vector3d&)>;

inline Field constant(double x, double y = 0, double z = 0) {
  return [=](const Eigen::Vector3d&) { return Eigen::Vector3d(x, y, z); };
}

/// The data of a problem, all proportional to the load factor. Sides are named by their boundary ids.
struct Scenario {
  struct Support {
    Field value;
    std::string components = "xyz";  ///< those that are prescribed
  };

  std::map<int, Support> dirichlet = {};
  std::map<int, Field> neumann = {};
  Field rhs = {};
  Field initial = {};

  /// The same Dirichlet data on all sides.
  static Scenario enclosed(const Field& value);

  /// Rollers on x = 0, y = 0 and z = 0.
  static Scenario on_rollers();
};

/// A Lagrange space with linear geometry.
class LagrangeSpace {
 public:
  LagrangeSpace(const Mesh& mesh, int order);
  LagrangeSpace(const Mesh& mesh, const Eigen::VectorXi& orders);

  FunctionSpace view() const { return {n_basis, bases, geometry}; }
  Eigen::VectorXd interpolate(const Field& field, int size) const;

  std::vector<ElementBases> bases;
  std::vector<ElementBases> geometry;
  std::vector<LocalBoundary> sides;
  int n_basis;
};

/// A scenario on a mesh, assembled by hand as far as the right-hand side. It sets the parameters of the registry.
class Model {
 public:
  /// The material has E = 1 and ν = 0.3, and the usual coefficients for "Ogden".
  Model(std::unique_ptr<Mesh> mesh, int order, const std::string& formulation, Scenario scenario, int resolution = 3);

  Eigen::VectorXd interpolate(const Field& field) const { return space.interpolate(field, assembler.size()); }

  std::unique_ptr<Mesh> mesh;
  LagrangeSpace space;
  std::unique_ptr<Problem> problem;
  RhsAssembler assembler;
  BoundaryConditions boundary;
  Eigen::VectorXd rhs;

 private:
  std::vector<LocalBoundary> dirichlet_sides_;
  std::vector<LocalBoundary> neumann_sides_;
  std::vector<int> dirichlet_dofs_;
};

/// Those of `Model`.
nlohmann::json material_parameters(int dimension);

}  // namespace orbenta::test
