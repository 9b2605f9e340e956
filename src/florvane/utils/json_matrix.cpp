/*
 * Turns json records of rows, cols and data into Eigen matrices, and throws std::runtime_error
 * where a value does not fit. Single numbers go through read_number and flat lists through
 * read_json_array, which read_json_mat then shapes. The readers of vectors, positions and
 * triangles build on that and add their own checks.
 */
#include "florvane/utils/json_matrix.hpp"

#include <limits>

namespace florvane {
namespace {

using nlohmann::json;

template <class Scalar>
Scalar read_number(const json& value);

template <>
double read_number(const json& value) {
  // A null becomes NaN, which read_vectors lets through and read_positions refuses.
  if (value.is_null()) return std::numeric_limits<double>::quiet_NaN();
  if (!value.is_number()) throw std::runtime_error("expected a number");
  return value.get<double>();
}

template <>
int read_number(const json& value) {
  const double number = read_number<double>(value);
  // Negated so that the NaN of a null throws too. 2.0 passes as 2, 2.5 does not, and the bound
  // keeps the cast defined.
  if (!(std::abs(number) <= std::numeric_limits<int>::max()) || number != std::trunc(number))
    throw std::runtime_error("expected an integer");
  return static_cast<int>(number);
}

template <class Scalar>
Eigen::MatrixX<Scalar> read_triples(const json& record) {
  Eigen::MatrixX<Scalar> matrix = read_json_mat<Scalar>(record);
  // An empty matrix arrives as 0 x 0, whatever its record's cols, so it is exempt.
  require(matrix.size() == 0 || matrix.cols() == 3, "cols", "must be 3");
  return matrix;
}

}  // namespace

void require(bool condition, const std::string& key, const std::string& complaint) {
  if (!condition) throw std::runtime_error('"' + key + "\" " + complaint);
}

template <class Scalar>
Eigen::VectorX<Scalar> read_json_array(const json& array) {
  if (!array.is_array()) throw std::runtime_error("expected an array");
  Eigen::VectorX<Scalar> values(array.size());
  for (Eigen::Index i = 0; const json& entry : array) values[i++] = read_number<Scalar>(entry);
  return values;
}

template <class Scalar>
Eigen::MatrixX<Scalar> read_json_mat(const json& record) {
  const Eigen::Index rows = read_member(record, "rows", read_number<int>);
  const Eigen::Index cols = read_member(record, "cols", read_number<int>);
  const Eigen::VectorX<Scalar> data = read_member(record, "data", read_json_array<Scalar>);
  // The signs need their own check: -2 x -3 would match six entries.
  require(rows >= 0 && cols >= 0 && rows * cols == data.size(), "data", "must have rows x cols entries");
  if (data.size() == 0) return {};
  // Fills column by column: 1 to 6 in 2 rows and 3 cols gives the first row 1 3 5.
  return data.reshaped(rows, cols);
}

template Eigen::VectorXd read_json_array<double>(const json&);
template Eigen::VectorXi read_json_array<int>(const json&);
template Eigen::MatrixXd read_json_mat<double>(const json&);
template Eigen::MatrixXi read_json_mat<int>(const json&);

Eigen::MatrixXd read_vectors(const json& record) { return read_triples<double>(record); }

Eigen::MatrixXd read_positions(const json& record) {
  Eigen::MatrixXd positions = read_vectors(record);
  require(positions.allFinite(), "data", "must be finite");
  return positions;
}

Eigen::MatrixXi read_triangles(const json& record, Eigen::Index vertex_count) {
  Eigen::MatrixXi triangles = read_triples<int>(record);
  // The size comes first because minCoeff and maxCoeff need at least one entry.
  require(triangles.size() == 0 || (triangles.minCoeff() >= 0 && triangles.maxCoeff() < vertex_count), "data",
          "names a vertex that does not exist");
  return triangles;
}

}  // namespace florvane
