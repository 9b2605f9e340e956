/*
 * Runs each operation on the fit statistics as a loop over one table of member pointers, so that
 * the columns change length together and a new column needs only a field and a row here. Appending
 * grows the columns with zeros and then fills the tail; removal goes through `remap`. `size` reads
 * `A` alone, so its value changes as soon as `A` is resized.
 */
#include "florvane/detection/DetectionParams.hpp"

#include <array>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <numeric>

#include "florvane/utils/json_matrix.hpp"

namespace florvane {
namespace {

using internal::Params;

struct Column {
  const char* name;
  Eigen::VectorXd DetectionParams::*values;
  double Params::*fitted;  ///< Null for the column that a fit does not fill.
  // Only the printed heading may differ: `save` and `load` use `name`, so `std_sigma` prints as
  // "std_s" but keeps its full key.
  const char* heading = name;
};

// `A` must stay first, since `load` measures the later columns against it.
constexpr std::array<Column, 12> columns{{
    {"A", &DetectionParams::A, &Params::A},
    {"sigma", &DetectionParams::sigma, &Params::sigma},
    {"C", &DetectionParams::C, &Params::C},
    {"std_x", &DetectionParams::std_x, &Params::std_x},
    {"std_y", &DetectionParams::std_y, &Params::std_y},
    {"std_A", &DetectionParams::std_A, &Params::std_A},
    {"std_sigma", &DetectionParams::std_sigma, &Params::std_sigma, "std_s"},
    {"std_C", &DetectionParams::std_C, &Params::std_C},
    {"mean", &DetectionParams::mean, &Params::mean},
    {"std", &DetectionParams::std, &Params::std},
    {"RSS", &DetectionParams::RSS, &Params::RSS},
    {"pval_Ar", &DetectionParams::pval_Ar, nullptr},
}};

// Compares addresses, so it must be given an element of `columns` itself; a copy would never end
// the row.
char separator_after(const Column& column) { return &column == &columns.back() ? '\n' : '\t'; }

}  // namespace

void DetectionParams::resize(int n) {
  for (const Column& column : columns) (this->*column.values).resize(n);
}

void DetectionParams::conservative_resize(int n) {
  for (const Column& column : columns) (this->*column.values).conservativeResizeLike(Eigen::VectorXd::Zero(n));
}

void DetectionParams::setZero(int n) {
  for (const Column& column : columns) (this->*column.values).setZero(n);
}

void DetectionParams::remap(const Eigen::VectorXi& indices) {
  // `eval` copies the picked entries first, since the expression reads the column that it
  // overwrites.
  for (const Column& column : columns) this->*column.values = (this->*column.values)(indices).eval();
}

void DetectionParams::remove_index(int i) {
  // With 4 entries and i = 1 this picks {0, 2, 3}.
  Eigen::VectorXi others(size() - 1);
  std::iota(others.begin(), others.begin() + i, 0);
  std::iota(others.begin() + i, others.end(), i + 1);
  remap(others);
}

void DetectionParams::push_back_const(double value) {
  // Read before the resize, after which `size()` would index past the end.
  const int last = size();
  conservative_resize(last + 1);
  for (const Column& column : columns) (this->*column.values)[last] = value;
}

void DetectionParams::push_back_params(const DetectionParams& other) {
  // Taken before the resize, so that a record can also be appended to itself: `head` then still
  // holds the former entries.
  const int added = other.size();
  conservative_resize(size() + added);
  for (const Column& column : columns) (this->*column.values).tail(added) = (other.*column.values).head(added);
}

void DetectionParams::set_from(const Params& fit, int i) {
  for (const Column& column : columns)
    if (column.fitted) (this->*column.values)[i] = fit.*column.fitted;
}

void DetectionParams::set_from(const DetectionParams& other, int i) {
  for (const Column& column : columns) (this->*column.values)[i] = (other.*column.values)[0];
}

DetectionParams DetectionParams::get_index(int i) const {
  DetectionParams entry;
  for (const Column& column : columns) entry.*column.values = (this->*column.values).segment(i, 1);
  return entry;
}

void DetectionParams::sum(const DetectionParams& other) {
  for (const Column& column : columns) (this->*column.values).array() += (other.*column.values)[0];
}

void DetectionParams::divide(double divisor) {
  for (const Column& column : columns) this->*column.values /= divisor;
}

void DetectionParams::print() const {
  std::cout << '\n' << std::setprecision(4);
  for (const Column& column : columns) std::cout << column.heading << separator_after(column);
  for (int i = 0; i < size(); ++i)
    for (const Column& column : columns) std::cout << (this->*column.values)[i] << separator_after(column);
}

void DetectionParams::save(nlohmann::json& json) const {
  for (const Column& column : columns) json[column.name] = json_array(this->*column.values);
}

void DetectionParams::load(const nlohmann::json& json) {
  // Filled aside, so that a throw midway leaves this record as it was.
  DetectionParams loaded;
  for (const Column& column : columns) {
    loaded.*column.values = read_member(json, column.name, read_json_array<double>);
    require((loaded.*column.values).size() == loaded.size(), column.name, "must be as long as \"A\"");
  }
  *this = std::move(loaded);
}

}  // namespace florvane
