/*
 * Turns JSON settings into a closed-form planar solution. The constructor and set_parameters both
 * go through choose_solution, which builds the formula that "type" names from its numbers and
 * hands it to use; use wraps it as a function from point to vector for set_solution. The formulas
 * are templates over the scalar type T. Settings accumulate in params_, and a failed update is
 * stored as a function that throws when evaluated.
 */
#include "orbenta/problem/TestProblem.hpp"

#include <fmt/core.h>

#include <array>
#include <cmath>
#include <exception>
#include <numbers>

namespace orbenta {
namespace {

using std::atan2, std::cos, std::exp, std::pow, std::sin, std::sqrt;
using std::numbers::pi;

const nlohmann::json& required(const nlohmann::json& params, const char* key) {
  if (!params.contains(key)) throw std::invalid_argument(fmt::format("[TestProblem] \"{}\" is missing", key));
  return params.at(key);
}

template <class T>
T squared_radius(const T& x, const T& y) {
  return x * x + y * y;
}

/// In [0, 2π), cut along the positive x axis. Adding zero turns −0 into +0.
template <class T>
T angle(const T& x, const T& y) {
  // atan2 gives values from −π to π, so the lower half plane is shifted by a full turn: (0, −1)
  // goes from −π/2 to 3π/2.
  return atan2(y + 0.0, x) + (y < 0 ? 2 * pi : 0);
}

struct Corner {
  template <class T>
  T operator()(const T& x, const T& y) const {
    // The sine is zero on the rays at angle 0 and omega, so both sides of the corner carry u = 0.
    // For omega = 7π/4 the exponent is 4/7, and being below 1 it makes the gradient unbounded at
    // the origin.
    return pow(sqrt(squared_radius(x, y)), pi / omega) * sin(angle(x, y) * (pi / omega));
  }

  double omega;
};

struct ElasticMode {
  template <class T>
  std::array<T, 2> operator()(const T& x, const T& y) const {
    const double mu = young / (2 * (1 + nu));
    const double a = 3 - 4 * nu - q * (lambda + 1);
    const double b = 3 - 4 * nu + q * (lambda + 1);
    const T scale = pow(sqrt(squared_radius(x, y)), lambda) * (1 / (2 * mu));
    const T first = lambda * angle(x, y);
    const T second = (lambda - 2) * angle(x, y);
    if (mode == 1)
      return {scale * (a * cos(first) - lambda * cos(second)), scale * (b * sin(first) + lambda * sin(second))};
    return {scale * (a * sin(first) - lambda * sin(second)), scale * (b * cos(first) + lambda * cos(second))};
  }

  int mode;
  double nu, young, lambda, q;
};

struct Peak {
  template <class T>
  T operator()(const T& x, const T& y) const {
    // Naming T converts the differences to it first; deduction would see whatever type the
    // subtraction returns.
    return exp(-alpha * squared_radius<T>(x - x_c, y - y_c));
  }

  double x_c, y_c, alpha;
};

struct WaveFront {
  template <class T>
  T operator()(const T& x, const T& y) const {
    // With a second argument of 1 this is the arctangent of the first.
    return atan2(alpha * (sqrt(squared_radius<T>(x - x_c, y - y_c)) - r_0), T(1));
  }

  double x_c, y_c, r_0, alpha;
};

struct InteriorLine {
  template <class T>
  T operator()(const T& x, const T& y) const {
    const T beyond = x - beta * (y + 1);
    // The power is taken only to the right of the line x = beta · (y + 1), as a fractional alpha
    // on a negative base would give NaN.
    return cos(pi / 2 * y) + (beyond > 0 ? pow(beyond, alpha) : T(0));
  }

  double alpha, beta;
};

struct MultipleDifficulties {
  template <class T>
  T operator()(const T& x, const T& y) const {
    // As a quotient of scalars, an omega of zero raises their error.
    const T corner = pow(sqrt(squared_radius(x, y)), pi / omega) * sin(angle(x, y) * pi / omega);
    return corner + wave(x, y) + peak(x, y) + exp(-(y + 1) / eps);
  }

  double omega;
  WaveFront wave;
  Peak peak;
  double eps;
};

}  // namespace

TestProblem::TestProblem(std::string name)
    : ProblemWithSolution(std::move(name)),
      params_({{"type", "reentrant_corner"}, {"omega", 7 * pi / 4}, {"is_scalar", true}}) {
  choose_solution();
}

bool TestProblem::is_scalar() const { return required(params_, "is_scalar").get<bool>(); }

void TestProblem::set_parameters(const nlohmann::json& params) {
  // A merge patch overwrites the keys it names, keeps the others and removes those set to null.
  params_.merge_patch(params);
  try {
    choose_solution();
  } catch (const std::exception&) {
    // A later patch may yet complete the settings.
    set_solution(true, [error = std::current_exception()]<class T>(const PointVector<T>&) -> PointVector<T> {
      // Each evaluation rethrows the stored error until a later call of set_parameters installs a
      // formula.
      std::rethrow_exception(error);
    });
  }
}

template <class Formula>
void TestProblem::use(Formula formula) {
  const bool scalar = TestProblem::is_scalar();
  set_solution(scalar, [scalar, formula]<class T>(const PointVector<T>& point) {
    // A formula that returns a single T fills the first entry and leaves the second
    // value-initialised; the elastic modes return the whole array.
    const std::array<T, 2> components{formula(point(0), point(1))};
    // A vector has as many entries as the point, so in space the third stays 0.
    PointVector<T> u = PointVector<T>::Zero(scalar ? 1 : point.size());
    u(0) = components[0];
    if (!scalar) u(1) = components[1];
    return u;
  });
}

void TestProblem::choose_solution() {
  const auto number = [&](const char* key) { return required(params_, key).get<double>(); };
  const auto elastic_mode = [&](int mode) {
    return ElasticMode{mode, number("nu"), number("E"), number("lambda"), number("Q")};
  };

  const nlohmann::json& type = required(params_, "type");
  // A "type" that is not text equals none of these names and ends at the zero solution.
  if (type == "reentrant_corner") return use(Corner{number("omega")});
  if (type == "linear_elasticity_mode_1") return use(elastic_mode(1));
  if (type == "linear_elasticity_mode_2") return use(elastic_mode(2));
  if (type == "peak") return use(Peak{number("x_c"), number("y_c"), number("alpha")});
  if (type == "boundary_line_singularity") {
    return use([alpha = number("alpha")](const auto& x, const auto&) { return pow(x, alpha); });
  }
  if (type == "wave_front") return use(WaveFront{number("x_c"), number("y_c"), number("r_0"), number("alpha")});
  if (type == "interior_line_singularity") return use(InteriorLine{number("alpha"), number("beta")});
  if (type == "multiple_difficulties") {
    return use(MultipleDifficulties{number("omega"),
                                    {number("x_w"), number("y_w"), number("r_0"), number("alpha_w")},
                                    {number("x_p"), number("y_p"), number("alpha_p")},
                                    number("eps")});
  }
  use([]<class T>(const T&, const T&) { return T(0); });
}

}  // namespace orbenta
