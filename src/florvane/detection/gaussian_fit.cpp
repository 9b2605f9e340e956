#include "florvane/detection/gaussian_fit.hpp"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multifit_nlin.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

namespace florvane {
namespace {

enum Unknown { centre_x, centre_y, amplitude, background, unknown_count };

constexpr int max_iterations = 500;
constexpr double tolerance = 1e-8;

using Jacobian = Eigen::Matrix<double, Eigen::Dynamic, unknown_count, Eigen::RowMajor>;

/// The model against the observed pixels of a window. GSL hands over contiguous vectors and matrices.
class SpotModel {
 public:
  SpotModel(const Eigen::MatrixXd& window, double sigma)
      : variance_(sigma * sigma), columns_(window.cols()), rows_(window.rows()) {
    pixels_.reserve(window.size());
    for (int column = 0; column < window.cols(); ++column)
      for (int row = 0; row < window.rows(); ++row)
        if (!std::isnan(window(row, column))) pixels_.push_back({row, column, window(row, column)});
  }

  std::size_t size() const { return pixels_.size(); }

  void residuals(const double* unknowns, double* out) {
    centre_on(unknowns);
    for (const auto& [row, column, value] : pixels_)
      *out++ = unknowns[amplitude] * columns_[column].factor * rows_[row].factor + unknowns[background] - value;
  }

  void jacobian(const double* unknowns, double* out) {
    centre_on(unknowns);
    const double slope = unknowns[amplitude] / variance_;
    for (const Pixel& pixel : pixels_) {
      const double gaussian = columns_[pixel.column].factor * rows_[pixel.row].factor;
      out[centre_x] = slope * columns_[pixel.column].offset * gaussian;
      out[centre_y] = slope * rows_[pixel.row].offset * gaussian;
      out[amplitude] = gaussian;
      out[background] = 1;
      out += unknown_count;
    }
  }

 private:
  struct Pixel {
    int row, column;
    double value;
  };
  /// The Gaussian separates into a factor per row and a factor per column.
  struct Line {
    double offset, factor;
  };

  void centre_on(const double* unknowns) {
    tabulate(unknowns[centre_x], columns_);
    tabulate(unknowns[centre_y], rows_);
  }

  void tabulate(double centre, std::vector<Line>& lines) const {
    const int count = static_cast<int>(lines.size());
    for (int i = 0; i < count; ++i) {
      const double offset = (i - count / 2) - centre;
      lines[i] = {offset, std::exp(-offset * offset / (2 * variance_))};
    }
  }

  double variance_;
  std::vector<Pixel> pixels_;
  std::vector<Line> columns_, rows_;
};

/// GSL's scaled Levenberg-Marquardt solver on a `SpotModel`.
class Solver {
 public:
  Solver(SpotModel& model, Eigen::Vector4d start) : jacobian_(model.size(), +unknown_count) {
    // The default handler aborts the process on a failed step.
    [[maybe_unused]] static const auto* const default_handler = gsl_set_error_handler_off();

    function_.f = [](const gsl_vector* x, void* model, gsl_vector* f) -> int {
      static_cast<SpotModel*>(model)->residuals(x->data, f->data);
      return GSL_SUCCESS;
    };
    function_.df = [](const gsl_vector* x, void* model, gsl_matrix* J) -> int {
      static_cast<SpotModel*>(model)->jacobian(x->data, J->data);
      return GSL_SUCCESS;
    };
    function_.n = model.size();
    function_.p = unknown_count;
    function_.params = &model;

    solver_.reset(gsl_multifit_fdfsolver_alloc(gsl_multifit_fdfsolver_lmsder, model.size(), unknown_count));
    if (!solver_) throw std::bad_alloc();
    const auto view = gsl_vector_view_array(start.data(), unknown_count);
    gsl_multifit_fdfsolver_set(solver_.get(), &function_, &view.vector);
  }

  /// Iterates until both the step and the gradient are small, and returns GSL's last status.
  int run() {
    int status = GSL_CONTINUE;
    for (int iteration = 0; iteration < max_iterations; ++iteration) {
      status = gsl_multifit_fdfsolver_iterate(solver_.get());
      if (status != GSL_SUCCESS) break;
      status = gsl_multifit_test_delta(solver_->dx, solver_->x, tolerance, tolerance);
      if (status != GSL_CONTINUE && gradient_is_small()) break;
    }
    return status;
  }

  Eigen::Vector4d unknowns() const { return Eigen::Vector4d(solver_->x->data); }

  Eigen::Map<const Eigen::VectorXd> residuals() const { return {solver_->f->data, jacobian_.rows()}; }

  /// The diagonal of the inverse of J^T J.
  Eigen::Vector4d unscaled_variances() {
    Eigen::Matrix4d covariance;
    auto view = gsl_matrix_view_array(covariance.data(), unknown_count, unknown_count);
    const auto J = current_jacobian();
    gsl_multifit_covar(&J.matrix, 0, &view.matrix);
    return covariance.diagonal();
  }

 private:
  gsl_matrix_view current_jacobian() {
    auto view = gsl_matrix_view_array(jacobian_.data(), jacobian_.rows(), unknown_count);
    function_.df(solver_->x, function_.params, &view.matrix);
    return view;
  }

  // This solver leaves its own gradient at zero.
  bool gradient_is_small() {
    const auto J = current_jacobian();
    gsl_multifit_gradient(&J.matrix, solver_->f, solver_->g);
    return gsl_multifit_test_gradient(solver_->g, tolerance) != GSL_CONTINUE;
  }

  Jacobian jacobian_;
  gsl_multifit_function_fdf function_{};
  std::unique_ptr<gsl_multifit_fdfsolver, decltype(&gsl_multifit_fdfsolver_free)> solver_{nullptr,
                                                                                          gsl_multifit_fdfsolver_free};
};

}  // namespace

GaussianFit fitGaussian2D(const Eigen::MatrixXd& window, double x, double y, double A, double sigma, double C) {
  SpotModel model(window, sigma);
  const double pixels = static_cast<double>(model.size());
  const double degrees_of_freedom = pixels - 5;
  if (window.rows() != window.cols() || degrees_of_freedom <= 0)
    throw std::invalid_argument("A Gaussian fit needs a square window with more than five pixels");

  Solver solver(model, {x, y, A, C});
  const int status = solver.run();

  const Eigen::Vector4d unknowns = solver.unknowns();
  const double rss = solver.residuals().squaredNorm();
  const double mean = solver.residuals().mean();
  const Eigen::Vector4d errors = (solver.unscaled_variances() * rss / degrees_of_freedom).cwiseSqrt();
  return {.position = unknowns.head<2>(),
          .params = {.A = unknowns[amplitude],
                     .sigma = std::abs(sigma),
                     .C = unknowns[background],
                     .std_x = errors[centre_x],
                     .std_y = errors[centre_y],
                     .std_A = errors[amplitude],
                     .std_sigma = -1,
                     .std_C = errors[background],
                     .mean = mean,
                     .std = std::sqrt((solver.residuals().array() - mean).square().sum() / (pixels - 1)),
                     .RSS = rss},
          .converged = status == GSL_SUCCESS || status == GSL_ETOLF};
}

}  // namespace florvane
