#pragma once

#include <Eigen/Core>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

// Matrices in json are records {"rows", "cols", "data"} with the entries in column-major order. A number that is not
// finite is written as null, and null is read as NaN. The readers throw std::runtime_error on anything else.

namespace florvane {

/// Throws an error such as `"triangles" names a missing vertex` unless `condition` holds.
void require(bool condition, const std::string& key, const std::string& complaint);

/// Returns `read(object[key])`, and puts the key before the message of any error.
template <class Reader>
auto read_member(const nlohmann::json& object, const std::string& key, Reader&& read) {
  require(object.contains(key), key, "is missing");
  try {
    return read(object[key]);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error('"' + key + "\": " + error.what());
  }
}

template <class Matrix>
nlohmann::json json_array(const Matrix& matrix) {
  return nlohmann::json::array_t(matrix.data(), matrix.data() + matrix.size());
}

/// Sets the three keys of the record in `json`. Any empty matrix is written as 0 x 0.
template <class Matrix>
void write_json_mat(const Matrix& matrix, nlohmann::json& json) {
  json["rows"] = matrix.size() > 0 ? matrix.rows() : 0;
  json["cols"] = matrix.size() > 0 ? matrix.cols() : 0;
  json["data"] = json_array(matrix);
}

/// For double and int.
template <class Scalar>
Eigen::VectorX<Scalar> read_json_array(const nlohmann::json& array);

/// For double and int.
template <class Scalar>
Eigen::MatrixX<Scalar> read_json_mat(const nlohmann::json& record);

/// A record of three columns, or an empty one.
Eigen::MatrixXd read_vectors(const nlohmann::json& record);

/// The same, with finite entries only.
Eigen::MatrixXd read_positions(const nlohmann::json& record);

/// A record of three columns of indices below `vertex_count`, or an empty one.
Eigen::MatrixXi read_triangles(const nlohmann::json& record, Eigen::Index vertex_count);

}  // namespace florvane
